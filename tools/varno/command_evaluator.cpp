#include "varno/command_evaluator.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <nlohmann/json.hpp>

#include "varno/process_groups.h"

extern char** environ;

namespace varno::cli {

namespace {

// More output than this from one design is not a response file: the run counts as failed.
constexpr std::size_t kMaximumOutputBytes = 16u << 20;
// How often a program that closed its output is checked for its exit while a time-out runs.
constexpr useconds_t kPollIntervalMicroseconds = 1000;
// How often the read loop looks whether the program has exited.
constexpr int kExitCheckMilliseconds = 20;
// How much of a program's output a failure message quotes.
constexpr std::size_t kQuotedOutputLength = 60;

// Closes a descriptor once.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// True once the program has exited; it is not reaped, so its process group id stays reserved.
bool leaderHasExited(pid_t child) {
    siginfo_t exited{};
    return waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOWAIT | WNOHANG) == 0 &&
           exited.si_pid == child;
}

// Reads what is already in the pipe, without waiting for more.
void drainOutput(int fd, std::string& output) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0 || output.size() > kMaximumOutputBytes) return;
        output.append(buffer, static_cast<std::size_t>(n));
    }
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
                                                         double timeoutSeconds,
                                                         int errorFd) {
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
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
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
    registerProcessGroup(child);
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
        // The program's own exit ends its output even when a process it left behind still
        // holds the pipe open: the output is read until then, not until that process ends.
        int waitMs = kExitCheckMilliseconds;
        if (leaderHasExited(child)) {
            drainOutput(outputFd, result.output);
            break;
        }
        if (timeoutSeconds > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                result.timedOut = true;
                break;
            }
            waitMs = std::min(waitMs, static_cast<int>(left.count()) + 1);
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
    // A program may close its output and go on running: the time-out covers its exit too. The
    // program is waited for without being reaped, so that its group id stays reserved until
    // the group has been ended below.
    for (;;) {
        siginfo_t exited{};
        const int options = WEXITED | WNOWAIT | (timeoutSeconds > 0 ? WNOHANG : 0);
        const int done = waitid(P_PID, static_cast<id_t>(child), &exited, options);
        if (done == 0 && exited.si_pid == child) break;
        if (done < 0 && errno != EINTR) break;
        if (done == 0) {
            if (Clock::now() >= deadline) {
                result.timedOut = true;
                kill(-child, SIGKILL);
                timeoutSeconds = 0;  // now wait for the kill to take
                continue;
            }
            usleep(kPollIntervalMicroseconds);
        }
    }
    // Whatever the program started in the background ends with its evaluation.
    kill(-child, SIGKILL);
    unregisterProcessGroup(child);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

std::string CommandEvaluator::failureOf(const RunResult& run) const {
    if (!run.started) return "the program " + argv[0] + " could not be started";
    if (run.timedOut) return "the evaluation took longer than its time limit and was ended";
    if (run.outputTooLong)
        return "the program wrote more than " + std::to_string(kMaximumOutputBytes) + " bytes";
    if (run.signal != 0)
        return std::string("the program was ended by signal ") + std::to_string(run.signal) + " (" +
               strsignal(run.signal) + ")";
    if (run.exitStatus != 0)
        return "the program exited with status " + std::to_string(run.exitStatus);
    return {};
}

void CommandEvaluator::evaluate(const Design& design, Responses& responses, int) {
    responses.fail();
    double timeout = timeoutSeconds;
    if (hasRunDeadline) {
        const double left =
            std::chrono::duration<double>(runDeadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            responses.failure = "the run's time limit was reached";
            return;
        }
        timeout = timeout > 0 ? std::min(timeout, left) : left;
    }
    const RunResult run = runProgram(argv, designJson(design), timeout, errorFd);
    responses.failure = failureOf(run);
    if (!responses.failure.empty()) return;
    readAnswer(run.output, responses);
}

void CommandEvaluator::readAnswer(const std::string& text, Responses& responses) const {
    responses.fail();
    const std::string quoted = "\"" + text.substr(0, kQuotedOutputLength) +
                               (text.size() > kQuotedOutputLength ? "...\"" : "\"");
    nlohmann::json output = nlohmann::json::parse(text, nullptr, false);
    if (output.is_discarded() || !output.is_object()) {
        responses.failure = "the program's output is not a JSON object: " + quoted;
        return;
    }
    auto take = [&](std::size_t r, const std::string& name) {
        const auto entry = output.find(name);
        if (entry == output.end() || !entry->is_number()) {
            if (responses.failure.empty())
                responses.failure =
                    "the program's output has no number for \"" + name + "\": " + quoted;
            return;
        }
        responses.values[r] = entry->get<double>();
        responses.valid[r] = std::isnan(responses.values[r]) ? 0 : 1;
    };
    take(0, spec.objective);
    for (std::size_t j = 0; j < spec.constraints.size(); ++j) take(j + 1, spec.constraints[j].name);
}

void CommandEvaluator::setRunDeadline(std::chrono::steady_clock::time_point deadline) {
    runDeadline = deadline;
    hasRunDeadline = true;
}

}  // namespace varno::cli
