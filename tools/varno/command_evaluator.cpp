#include "varno/command_evaluator.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

extern char** environ;

namespace varno::cli {

namespace {

// More output than this from one design is not a response file: the run counts as failed.
constexpr std::size_t kMaximumOutputBytes = 16u << 20;

// Closes a descriptor once.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

CommandEvaluator::CommandEvaluator(const ProblemSpec& spec, double timeoutSeconds)
    : spec(spec), argv(spec.command), timeoutSeconds(timeoutSeconds) {
    // A relative program path with a folder in it is relative to the problem file, so an
    // example runs from anywhere; a bare name is looked up on PATH.
    std::string& program = argv[0];
    if (program.find('/') != std::string::npos && program[0] != '/')
        program = spec.baseDirectory + "/" + program;
}

std::string CommandEvaluator::designJson(const Design& design) const {
    nlohmann::json object = nlohmann::json::object();
    for (std::size_t i = 0; i < spec.variables.size(); ++i) {
        const VariableSpec& v = spec.variables[i];
        if (v.kind == VariableKind::String)
            object[v.name] = design.strings[i] != nullptr ? design.strings[i] : "";
        else if (v.kind == VariableKind::Integer)
            object[v.name] = static_cast<long long>(std::llround(design.numbers[i]));
        else
            object[v.name] = design.numbers[i];
    }
    return object.dump() + "\n";
}

CommandEvaluator::RunResult CommandEvaluator::runProgram(const std::vector<std::string>& argv,
                                                         const std::string& input,
                                                         double timeoutSeconds) {
    // A program that exits without reading its whole input must not end this process: the
    // write then fails with EPIPE instead.
    static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    RunResult result;
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return result;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t child = -1;
    const int spawned =
        posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(toChild[0]);
    close(fromChild[1]);
    int inputFd = toChild[1], outputFd = fromChild[0];
    if (spawned != 0) {
        closeFd(inputFd);
        closeFd(outputFd);
        return result;
    }
    result.started = true;
    fcntl(inputFd, F_SETFL, O_NONBLOCK);
    fcntl(outputFd, F_SETFL, O_NONBLOCK);

    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
    std::size_t written = 0;
    if (input.empty()) closeFd(inputFd);
    char buffer[65536];
    while (outputFd >= 0) {
        int waitMs = -1;
        if (timeoutSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                result.timedOut = true;
                break;
            }
            waitMs = static_cast<int>(left.count()) + 1;
        }
        pollfd fds[2] = {{outputFd, POLLIN, 0}, {inputFd, POLLOUT, 0}};
        const int ready = poll(fds, inputFd >= 0 ? 2 : 1, waitMs);
        if (ready < 0 && errno != EINTR) break;
        if (inputFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(inputFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A program that stops reading (or exits) gets no more input.
            if (n < 0 && errno != EAGAIN) closeFd(inputFd);
            if (written == input.size()) closeFd(inputFd);
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            const ssize_t n = read(outputFd, buffer, sizeof buffer);
            if (n > 0) {
                result.output.append(buffer, static_cast<std::size_t>(n));
                if (result.output.size() > kMaximumOutputBytes) {
                    result.outputTooLong = true;
                    break;
                }
            } else if (n == 0 || errno != EAGAIN) {
                closeFd(outputFd);
            }
        }
    }
    closeFd(inputFd);
    closeFd(outputFd);
    if (result.timedOut || result.outputTooLong) kill(-child, SIGKILL);
    // A program may close its output and go on running: the time-out covers its exit too.
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, timeoutSeconds > 0 ? WNOHANG : 0);
        if (done == child) break;
        if (done < 0 && errno != EINTR) break;
        if (done == 0) {
            if (Clock::now() >= deadline) {
                result.timedOut = true;
                kill(-child, SIGKILL);
                timeoutSeconds = 0;  // now wait for the kill to take
                continue;
            }
            usleep(1000);
        }
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void CommandEvaluator::evaluate(const Design& design, Responses& responses, int) {
    const RunResult run = runProgram(argv, designJson(design), timeoutSeconds);
    responses.fail();
    if (!run.started || run.timedOut || run.outputTooLong || run.exitStatus != 0) return;
    readAnswer(run.output, responses);
}

void CommandEvaluator::readAnswer(const std::string& text, Responses& responses) const {
    responses.fail();
    nlohmann::json output = nlohmann::json::parse(text, nullptr, false);
    if (output.is_discarded() || !output.is_object()) return;
    auto take = [&](std::size_t r, const std::string& name) {
        const auto entry = output.find(name);
        if (entry == output.end() || !entry->is_number()) return;
        responses.values[r] = entry->get<double>();
        responses.valid[r] = std::isnan(responses.values[r]) ? 0 : 1;
    };
    take(0, spec.objective);
    for (std::size_t j = 0; j < spec.constraints.size(); ++j) take(j + 1, spec.constraints[j].name);
}

}  // namespace varno::cli
