#include "varno/runner.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>

#include "framework/OptBaseMethod.h"
#include "framework/status_codes.h"
#include "problem/OptOptimizationProblem.h"
#include "varno/command_evaluator.h"
#include "varno/distributed_evaluation.h"
#include "varno/formula_evaluator.h"
#include "varno/history_csv.h"
#include "varno/interruption.h"
#include "varno/method_log.h"
#include "varno/method_parameters.h"
#include "varno/output_file.h"
#include "varno/result_writer.h"
#include "varno/run_setup.h"
#include "varno/run_store.h"

namespace varno::cli {

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

const std::string& ScratchFolder::create() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern =
        ((error ? std::filesystem::path("/tmp") : base) / "varno-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr)
        throw std::runtime_error("cannot create a temporary folder for the method's files: " +
                                 std::string(std::strerror(errno)));
    path_ = pattern;
    return path_;
}

RunCaller::RunCaller(const ProblemSpec& spec, DesignEvaluator& evaluator, int jobs)
    : OptMethodParallelCaller(jobs), spec(spec), evaluator(evaluator), tracker(spec) {}

void RunCaller::setHistory(FILE* file) {
    history = file;
    if (history == nullptr) return;
    std::fprintf(history, "%s\n", historyHeader(variableNames(spec), responseNames(spec)).c_str());
}

void RunCaller::setProgress(FILE* stream) {
    progress = stream;
    progressIsTerminal = stream != nullptr && isatty(fileno(stream));
}

int RunCaller::evaluateDesign(OptMethodBatch* batch, const int& d, const int& worker) {
    const auto start = std::chrono::steady_clock::now();
    if (d < designsToEvaluate)
        computeResponses(batch, d, worker);
    else
        writeResponses(batch, d, unevaluated());
    designSeconds[d] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 0;
}

Responses RunCaller::unevaluated() const {
    Responses responses;
    const std::size_t count = spec.constraints.size() + 1;
    responses.values.assign(count, 0.0);
    responses.valid.assign(count, 0);
    return responses;
}

void RunCaller::writeResponses(OptMethodBatch* batch, int d, const Responses& responses) {
    for (std::size_t r = 0; r < responses.values.size(); ++r) {
        const int response = static_cast<int>(r);
        *batch->responseValue(response, d) = responses.values[r];
        *batch->responseStatus(response, d) = responses.valid[r] ? 0 : 1;
    }
}

void RunCaller::computeResponses(OptMethodBatch* batch, int d, int worker) {
    Responses responses = unevaluated();
    evaluator.evaluate(readDesign(spec, batch, d), responses, worker);
    writeResponses(batch, d, responses);
    if (!responses.failure.empty() || !responses.valid[0]) {
        const std::lock_guard<std::mutex> lock(failureMutex);
        if (firstFailure.empty())
            firstFailure = responses.failure.empty() ? "the objective failed" : responses.failure;
    }
}

std::string RunCaller::getFirstFailure() const {
    const std::lock_guard<std::mutex> lock(failureMutex);
    return firstFailure;
}

void RunCaller::setDeadline(std::chrono::steady_clock::time_point when) {
    deadline = when;
    hasDeadline = true;
}

RunCaller::StopReason RunCaller::pendingStop() const {
    if (interruptingSignal() != 0) return StopReason::Signal;
    if (budget > 0 && tracker.getNumberOfDesignsEvaluated() >= budget) return StopReason::Budget;
    if (hasDeadline && std::chrono::steady_clock::now() >= deadline) return StopReason::TimeLimit;
    return StopReason::None;
}

void RunCaller::recordBatch(OptMethodBatch* batch, int designs) {
    const std::size_t count = spec.constraints.size() + 1;
    for (int d = 0; d < designs; ++d) {
        Responses responses;
        for (std::size_t r = 0; r < count; ++r) {
            responses.values.push_back(*batch->responseValue(static_cast<int>(r), d));
            responses.valid.push_back(*batch->responseStatus(static_cast<int>(r), d) == 0);
        }
        if (tracker.record(responses)) {
            bestNumbers = readDesign(spec, batch, d).numbers;
            bestResponses = responses;
        }
        if (history == nullptr) continue;
        const Design design = readDesign(spec, batch, d);
        HistoryLine row(tracker.getNumberOfDesignsEvaluated());
        for (std::size_t i = 0; i < spec.variables.size(); ++i) {
            if (design.strings[i] != nullptr)
                row.addText(design.strings[i]);
            else
                row.addNumber(design.numbers[i]);
        }
        for (std::size_t r = 0; r < count; ++r)
            row.addResponse(responses.values[r], responses.valid[r] != 0);
        std::fprintf(history, "%s\n", row.text().c_str());
    }
    const int iteration = method != nullptr ? method->getNumberOfIterations() : 0;
    // On a terminal the line is rewritten after every batch; in a file or pipe one line per
    // iteration is enough.
    if (progress != nullptr && (progressIsTerminal || iteration != lastReportedIteration)) {
        lastReportedIteration = iteration;
        std::fprintf(progress, "%s%s%s", progressIsTerminal ? "\r\033[K" : "",
                     tracker.line(iteration).c_str(), progressIsTerminal ? "" : "\n");
        std::fflush(progress);
    }
}

void RunCaller::distributeOver(DistributedEvaluation& ranks, int jobs) {
    distributed = &ranks;
    ranks.connect(spec, jobs, [this](OptMethodBatch* batch, int design, int worker) {
        computeResponses(batch, design, worker);
    });
}

int RunCaller::evaluateDesigns(OptMethodBatch* batch) {
    // Sized before the workers start: each writes only its own design's entry.
    designSeconds.assign(batch->getNumberOfDesigns(), 0.0);
    if (distributed == nullptr) return OptMethodParallelCaller::evaluate(batch);
    // The workers time their designs; the times come back with the results.
    const int status = distributed->evaluate(batch);
    for (std::size_t d = 0; d < designSeconds.size(); ++d)
        designSeconds[d] = distributed->designSeconds(static_cast<int>(d));
    return status;
}

int RunCaller::evaluateThroughFront(OptMethodBatch* batch) {
    return front != nullptr ? front->evaluate(batch) : evaluateDesigns(batch);
}

int RunCaller::evaluate(OptMethodBatch* batch) {
    const int designs = batch->getNumberOfDesigns();
    if (!recording) {
        designsToEvaluate = designs;
        return evaluateThroughFront(batch);
    }
    ++batches;
    designsToEvaluate = pendingStop() != StopReason::None ? 0 : designs;
    if (budget > 0)
        designsToEvaluate = static_cast<int>(
            std::min<long>(designsToEvaluate, budget - tracker.getNumberOfDesignsEvaluated()));
    const int status = evaluateThroughFront(batch);
    recordBatch(batch, designsToEvaluate);
    const StopReason stop = pendingStop();
    if (stop == StopReason::None) return status;
    if (stopReason == StopReason::None) stopReason = stop;
    return 1;
}

void RunCaller::finishProgress() {
    if (progress != nullptr && progressIsTerminal) std::fputs("\n", progress);
}

Responses RunCaller::evaluateFinal(OptMethodBatch* batch) {
    if (tracker.hasBestDesign() && readDesign(spec, batch, 0).numbers == bestNumbers)
        return bestResponses;
    if (stopReason != StopReason::None) return unevaluated();
    Responses responses;
    const std::size_t count = spec.constraints.size() + 1;
    recording = false;
    designsToEvaluate = batch->getNumberOfDesigns();
    evaluateThroughFront(batch);
    recording = true;
    for (std::size_t r = 0; r < count; ++r) {
        responses.values.push_back(*batch->responseValue(static_cast<int>(r), 0));
        responses.valid.push_back(*batch->responseStatus(static_cast<int>(r), 0) == 0);
    }
    return responses;
}

std::vector<std::string> variableNames(const ProblemSpec& spec) {
    std::vector<std::string> names;
    for (const VariableSpec& v : spec.variables) names.push_back(v.name);
    return names;
}

std::vector<std::string> responseNames(const ProblemSpec& spec) {
    std::vector<std::string> names = {"objective"};
    for (const ConstraintSpec& c : spec.constraints) names.push_back(c.name);
    return names;
}

namespace {

// What the runner says for a run it stopped itself (the method's status is then 16).
constexpr const char* kMessageBudgetReached = "evaluation budget reached";

}  // namespace

nlohmann::json resultOf(const MethodSpec& methodSpec,
                        const ProblemSpec& spec,
                        RunCaller& caller,
                        OptBaseMethod* method,
                        int status,
                        const std::string& message,
                        Responses* final) {
    nlohmann::json result;
    result["method"] = methodSpec.name;
    result["status"] = status;
    result["message"] = message;
    result["iterations"] = method->getNumberOfIterations();
    result["designsEvaluated"] = caller.getNumberOfDesignsEvaluated();
    result["batchesEvaluated"] = caller.getNumberOfBatchesEvaluated();
    OptMethodBatch* best = method->getResult();
    // A method that ended before its first evaluation (a preparation error) has no result.
    if (best == nullptr || best->getNumberOfDesigns() < 1) return result;
    const Design design = readDesign(spec, best, 0);
    nlohmann::json variables = nlohmann::json::object();
    for (std::size_t i = 0; i < spec.variables.size(); ++i) {
        const VariableSpec& v = spec.variables[i];
        if (design.strings[i] != nullptr)
            variables[v.name] = design.strings[i];
        else if (v.kind == VariableKind::Integer)
            variables[v.name] = static_cast<long long>(design.numbers[i]);
        else
            variables[v.name] = design.numbers[i];
    }
    result["design"] = variables;
    const Responses responses = caller.evaluateFinal(best);
    if (final != nullptr) *final = responses;
    auto value = [&](std::size_t r) -> nlohmann::json {
        if (!responses.valid[r] || !std::isfinite(responses.values[r])) return nullptr;
        return responses.values[r];
    };
    result["objective"] = value(0);
    nlohmann::json constraints = nlohmann::json::object();
    for (std::size_t j = 0; j < spec.constraints.size(); ++j)
        constraints[spec.constraints[j].name] = value(j + 1);
    result["constraints"] = constraints;
    return result;
}

std::string readScratchLog(FILE* log) {
    std::fflush(log);
    std::rewind(log);
    std::string text;
    char buffer[8192];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, log)) > 0) text.append(buffer, count);
    return text;
}

void copyLog(FILE* log, OutputFile& target) {
    target.write(readScratchLog(log));
    target.close();
}

void configureMethod(const MethodSpec& methodSpec,
                     OptBaseMethod* method,
                     const RunOptions& options,
                     std::optional<int> seed,
                     const std::string& folder,
                     FILE* log,
                     int numberOfVariables) {
    method->setLogFile(log);
    method->setTimeLimit(options.timeLimit);
    if (seed) {
        const ParameterSpec* seedParameter = methodSpec.findParameter("randomSeed");
        if (seedParameter != nullptr) seedParameter->apply(method, 0, *seed);
    }
    if (methodSpec.setWorkingDirectory) {
        const long before = std::ftell(log);
        if (methodSpec.setWorkingDirectory(method, folder.c_str()) != 0)
            throw RunError("--work-dir: " + lastMethodMessage(log, before));
    } else if (!options.workDirectory.empty()) {
        throw RunError("--work-dir: the method " + methodSpec.name + " keeps no files");
    }
    try {
        applyParameters(methodSpec, method, options.parameters, numberOfVariables, log);
    } catch (const ParameterError& error) {
        throw RunError(std::string("--param ") + error.what());
    }
    const long beforeCheck = std::ftell(log);
    const int checkCode = method->check();
    if (checkCode != 0) {
        const std::string message = lastMethodMessage(log, beforeCheck);
        throw RunError("the method refused the problem: " +
                       (message.empty() ? "problem check failed" : message) + " (status " +
                       std::to_string(checkCode) + ")");
    }
}

std::unique_ptr<DesignEvaluator> createEvaluator(const ProblemSpec& spec,
                                                 const RunOptions& options) {
    if (spec.usesCommand()) return std::make_unique<CommandEvaluator>(spec, options.evalTimeout);
    return std::make_unique<FormulaEvaluator>(spec, options.jobs);
}

namespace {

// What a single run keeps beyond its steps: the method and its problem are deleted, and the
// scratch log copied to --log, only after a failing step has been reported. The members end in
// the reverse of their order here, so the scratch folder goes after the method that kept its
// files there.
struct RunResources {
    FILE* log = nullptr;  // the method's scratch log
    OutputFile history, logOutput, resultOutput, evaluatorErrors;
    OptOptimizationProblem* problem = nullptr;
    OptBaseMethod* method = nullptr;
    ScratchFolder scratch;
    bool runStarted = false;  // from then on a failure is the run's, not the input's
};

// How the method's run ended, as the result and the exit status report it.
struct RunEnd {
    int status = 0;
    std::string message;
    RunCaller::StopReason stop = RunCaller::StopReason::None;
    int signal = 0;  // the signal that interrupted the run, or 0
};

// Joins the MPI job when the options ask for one. Returns the exit status when this process has
// nothing more to do: the job could not be joined, or this is a worker rank that has served it.
std::optional<int> joinMpiJob(const RunOptions& options,
                              std::unique_ptr<DistributedEvaluation>& ranks) {
    if (!options.mpi) return std::nullopt;
    std::string error;
    ranks = startDistributedEvaluation(error);
    if (!ranks) {
        std::fprintf(stderr, "varno: --mpi: %s\n", error.c_str());
        return kExitInputError;
    }
    if (ranks->rank() != 0) return serveAsWorker(options, *ranks);
    return std::nullopt;
}

// The problem file's evaluator; a formula that does not compile is an error of the file.
std::unique_ptr<DesignEvaluator> loadEvaluator(const ProblemSpec& spec, const RunOptions& options) {
    try {
        return createEvaluator(spec, options);
    } catch (const FormulaError& error) {
        throw RunError(options.problemPath + ": " + error.what());
    }
}

// The evaluation store the options name, or null. A store that cannot be used is refused
// before anything runs.
std::unique_ptr<RunStore> openStoreIfAsked(const RunOptions& options,
                                           const MethodSpec& methodSpec,
                                           const ProblemSpec& spec) {
    if (!options.storePath.empty()) return openRunStore(options, methodSpec, spec);
    if (options.resume || options.reuse)
        throw RunError(std::string(options.resume ? "--resume" : "--reuse") +
                       " needs a store (--store FILE)");
    return nullptr;
}

// Agrees with the MPI job's ranks, creates the method and configures it: its scratch log, its
// seed (the store's when it resumes a run), its folder and the -p parameters.
void setUpMethod(const RunOptions& options,
                 const MethodSpec& methodSpec,
                 const ProblemSpec& spec,
                 DistributedEvaluation* ranks,
                 const RunStore* store,
                 RunCaller& caller,
                 RunResources& held) {
    if (ranks != nullptr) {
        if (ranks->agreeOnSetup(true) != DistributedEvaluation::Setup::EveryRankReady)
            throw RunError("the run could not be set up on every rank of the MPI job");
        caller.distributeOver(*ranks, options.jobs);
    }
    held.method = methodSpec.create(&caller, held.problem);
    if (held.method == nullptr) throw RunError("the method could not be created");
    caller.setMethod(held.method);
    // The method always logs into a scratch stream, so that its messages can be quoted; the
    // stream is copied to --log at the end.
    held.log = std::tmpfile();
    if (held.log == nullptr) throw RunError("cannot create a scratch file for the method log");
    // A seed is accepted by every method, so that one command line serves them all; the
    // deterministic ones have nothing to seed.
    std::optional<int> seed;
    if (options.hasSeed) seed = options.seed;
    if (store != nullptr) seed = store->getSeed();
    std::string folder;
    if (methodSpec.setWorkingDirectory)
        // Every run gets a folder of its own unless the user wants the files: two runs in one
        // folder would read each other's state.
        folder = options.workDirectory.empty() ? held.scratch.create() : options.workDirectory;
    configureMethod(methodSpec, held.method, options, seed, folder, held.log,
                    static_cast<int>(spec.variables.size()));
}

// Opens every output file before the run, so that a path that cannot be written costs no run,
// and gives the caller its history, progress line and budget.
void openOutputs(const RunOptions& options, RunCaller& caller, RunResources& held) {
    if (!options.outputPath.empty()) held.resultOutput.open(options.outputPath, "output");
    if (!options.logPath.empty()) held.logOutput.open(options.logPath, "log");
    if (!options.historyPath.empty()) {
        held.history.open(options.historyPath, "history");
        caller.setHistory(held.history.stream());
    }
    if (!options.evalStderrPath.empty())
        held.evaluatorErrors.open(options.evalStderrPath, "evaluation error");
    if (!options.quiet) caller.setProgress(stderr);
    caller.setEvaluationBudget(options.maxEvaluations);
}

// Sends the evaluation programs' standard error to --eval-stderr, else away in a quiet run
// (`nullDevice` >= 0), else to ours. `command` is null when the problem has no programs.
void routeEvaluatorErrors(CommandEvaluator* command, const OutputFile& errors, int nullDevice) {
    if (command == nullptr) return;
    if (errors.isOpen())
        command->setErrorDescriptor(fileno(errors.stream()));
    else if (nullDevice >= 0)
        command->setErrorDescriptor(nullDevice);
}

// Starts the --time-limit clock of the method's evaluations and of the evaluation programs.
void startTimeLimit(const RunOptions& options, RunCaller& caller, CommandEvaluator* command) {
    if (options.timeLimit <= 0) return;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeLimit);
    caller.setDeadline(deadline);
    if (command != nullptr) command->setRunDeadline(deadline);
}

// Runs the method and reads how it ended: the method's own status and message, unless the
// runner stopped it (budget, time limit, signal).
RunEnd runMethod(RunCaller& caller, RunStore* store, RunResources& held) {
    if (store != nullptr) store->begin(caller);
    const long runStart = std::ftell(held.log);
    held.runStarted = true;
    RunEnd end;
    end.status = held.method->run();
    caller.finishProgress();
    end.message = lastMethodMessage(held.log, runStart);
    end.stop = caller.getStopReason();
    end.signal = interruptingSignal();
    if (end.status == kStatusInterrupted && end.stop == RunCaller::StopReason::Budget)
        end.message = kMessageBudgetReached;
    if (end.status == kStatusInterrupted && end.stop == RunCaller::StopReason::TimeLimit) {
        end.status = kStatusTimeLimit;
        end.message = varnoStatusMessage(kStatusTimeLimit);
    }
    if (end.signal != 0) end.message = std::string("Interrupted by ") + sigabbrev_np(end.signal);
    if (store != nullptr && !store->getError().empty())
        throw RunError("the evaluation store stopped the run: " + store->getError());
    return end;
}

// Writes the result (into the store as well), then closes the history and the evaluation
// programs' standard error, checking that nothing written to them was lost.
void writeOutputs(const RunOptions& options,
                  const MethodSpec& methodSpec,
                  const ProblemSpec& spec,
                  const RunEnd& end,
                  RunCaller& caller,
                  RunStore* store,
                  ResultChannel& channel,
                  RunResources& held) {
    // The best design's final responses are not a design of the run: the store stops first.
    if (store != nullptr) store->stopRecording();
    nlohmann::json result =
        resultOf(methodSpec, spec, caller, held.method, end.status, end.message);
    if (store != nullptr) {
        result["designsFromStore"] = store->getNumberOfDesignsFromStore();
        store->finish(end.status, end.message, result.dump());
    }
    const std::unique_ptr<ResultWriter> writer = createResultWriter(options);
    channel.restore();
    writer->write(result, held.resultOutput, channel);
    held.history.close();
    held.evaluatorErrors.close();
}

// The exit status of a run that ended as `end`; says on standard error why it is not success,
// or that the method stopped at its limit.
int exitStatusOf(const RunEnd& end,
                 const RunCaller& caller,
                 const MethodSpec& methodSpec,
                 const RunOptions& options) {
    if (end.signal != 0) {
        std::fprintf(stderr, "varno: interrupted by %s\n", sigabbrev_np(end.signal));
        return kExitSignalBase + end.signal;
    }
    if (!caller.hasSuccessfulDesign() && caller.getNumberOfDesignsEvaluated() > 0) {
        std::fprintf(stderr,
                     "varno: no design was evaluated successfully (%ld evaluated); the first "
                     "failure: %s\n",
                     caller.getNumberOfDesignsEvaluated(), caller.getFirstFailure().c_str());
        return kExitRunFailed;
    }
    const bool stoppedByRunner =
        end.status == kStatusInterrupted && end.stop == RunCaller::StopReason::Budget;
    if (!stoppedByRunner && !methodSpec.isRegularEnd(end.status)) {
        std::fprintf(stderr, "varno: the run ended with status %d: %s\n", end.status,
                     end.message.c_str());
        return kExitRunFailed;
    }
    if (end.status == methodSpec.limitStatus && !options.quiet)
        std::fprintf(stderr,
                     "varno: the method stopped at its limit; raise -p %s to let it go on\n",
                     methodSpec.limitParameter.c_str());
    return kExitSuccess;
}

// The exit status of the failure being handled (call only from a handler), said on standard
// error.
int reportFailure(bool runStarted) {
    try {
        throw;
    } catch (const OutputError& error) {
        std::fprintf(stderr, "varno: %s\n", error.what());
        return kExitRunFailed;
    } catch (const std::bad_alloc&) {
        // Not an error in the input: the same end as a method's own allocation failure.
        std::fprintf(stderr, "varno: %s\n", varnoStatusMessage(kStatusMemoryAllocationFailure));
        return kExitRunFailed;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varno: %s\n", error.what());
        return runStarted ? kExitRunFailed : kExitInputError;
    }
}

// Deletes the method and its problem, then copies the scratch log to --log; a log that cannot
// be written turns a success into a failure.
int endRun(RunResources& held, int exitStatus) {
    delete held.method;
    held.method = nullptr;
    delete held.problem;
    held.problem = nullptr;
    if (held.log == nullptr) return exitStatus;
    if (held.logOutput.isOpen()) {
        try {
            copyLog(held.log, held.logOutput);
        } catch (const OutputError& error) {
            std::fprintf(stderr, "varno: %s\n", error.what());
            if (exitStatus == kExitSuccess) exitStatus = kExitRunFailed;
        }
    }
    std::fclose(held.log);
    held.log = nullptr;
    return exitStatus;
}

// Load, set up, run, write the outputs; returns the exit status, throws when a step fails. A
// multi-start run takes over after loading.
int runSteps(const RunOptions& options,
             const MethodSpec& methodSpec,
             DistributedEvaluation* ranks,
             RunResources& held) {
    const ProblemSpec spec = loadProblemFile(options.problemPath);
    const std::unique_ptr<DesignEvaluator> evaluator = loadEvaluator(spec, options);
    if (options.starts > 1) {
        if (ranks != nullptr) throw RunError("--starts: not with --mpi");
        return runMultiStartFromOptions(options, methodSpec, spec);
    }
    held.problem = spec.createProblem();
    const std::unique_ptr<RunStore> store = openStoreIfAsked(options, methodSpec, spec);
    // With MPI the job's callback has the threads; this rank's pool would idle.
    RunCaller caller(spec, *evaluator, ranks != nullptr ? 1 : options.jobs);
    setUpMethod(options, methodSpec, spec, ranks, store.get(), caller, held);
    openOutputs(options, caller, held);

    // Quiet runs drop what the library and the evaluation programs write to the terminal.
    const DiscardedOutput discarded(options.quiet);
    auto* command = dynamic_cast<CommandEvaluator*>(evaluator.get());
    routeEvaluatorErrors(command, held.evaluatorErrors, discarded.fd());
    ResultChannel channel(discarded.fd() >= 0 ? discarded.fd() : STDERR_FILENO);
    const InterruptionGuard interruption;
    startTimeLimit(options, caller, command);

    const RunEnd end = runMethod(caller, store.get(), held);
    writeOutputs(options, methodSpec, spec, end, caller, store.get(), channel, held);
    return exitStatusOf(end, caller, methodSpec, options);
}

}  // namespace

int runFromOptions(const RunOptions& options) {
    // Declared first, ended last: on rank 0 its end tells the workers to finish.
    std::unique_ptr<DistributedEvaluation> ranks;
    if (const std::optional<int> exitStatus = joinMpiJob(options, ranks)) return *exitStatus;
    const MethodSpec* methodSpec = findMethod(options.methodName);
    if (methodSpec == nullptr) {
        std::fprintf(stderr, "varno: unknown method \"%s\"\n", options.methodName.c_str());
        return kExitInputError;
    }
    RunResources held;
    int exitStatus = kExitRunFailed;
    try {
        exitStatus = runSteps(options, *methodSpec, ranks.get(), held);
    } catch (const std::exception&) {
        exitStatus = reportFailure(held.runStarted);
    }
    return endRun(held, exitStatus);
}

}  // namespace varno::cli
