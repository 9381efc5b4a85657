// --starts K: a local method run from K starting designs through the library's multi-start.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "framework/OptBaseMethod.h"
#include "framework/OptMultiStart.h"
#include "framework/status_codes.h"
#include "problem/OptOptimizationProblem.h"
#include "varno/command_evaluator.h"
#include "varno/formula_evaluator.h"
#include "varno/interruption.h"
#include "varno/result_writer.h"
#include "varno/run_setup.h"

namespace varno::cli {

namespace {

// The share of the box [low, high] that a normalized coordinate in [-1, 1] stands for.
double share(double coordinate) { return std::clamp((coordinate + 1) / 2, 0.0, 1.0); }

// The problem with its start design at a point of the box in normalized coordinates: each
// variable takes the nearest value of its kind (an integer, a grid point, a listed value).
ProblemSpec startingAt(const ProblemSpec& spec, const std::vector<double>& point) {
    // Works on a copy, so the caller's specification keeps its own start for start 0 and for the
    // other starts.
    ProblemSpec started = spec;
    for (std::size_t i = 0; i < started.variables.size(); ++i) {
        VariableSpec& v = started.variables[i];
        // A coordinate of -1 gives t = 0 and so the low bound, 0 gives the middle and 1 the high
        // bound. The clamp in share keeps a coordinate slightly outside [-1, 1] from leaving the
        // box.
        const double t = share(point[i]);
        v.hasStart = true;
        switch (v.kind) {
            case VariableKind::Real:
                v.start = v.low + t * (v.high - v.low);
                break;
            case VariableKind::Integer:
                // The bounds are whole numbers, so rounding cannot leave them: low 2, high 5 and t
                // = 0.5 give 3.5 and so 4.
                v.start = std::round(v.low + t * (v.high - v.low));
                break;
            case VariableKind::Stepped: {
                // Counts only whole steps, so the start lies on the grid that begins at low, even
                // where high does not. For low 0, high 1 and step 0.3 there are 3 steps, and t = 1
                // gives 0.9, not 1.
                const double steps = std::floor((v.high - v.low) / v.step);
                v.start = v.low + std::round(t * steps) * v.step;
                break;
            }
            case VariableKind::List: {
                const std::size_t count = v.values.size();
                // Each listed value gets an equal share of t. With 4 values, t = 0.5 picks index
                // 2, while t = 1 would give index 4, one past the end, which the minimum brings
                // back to 3.
                v.start = v.values[std::min(count - 1, static_cast<std::size_t>(t * count))];
                break;
            }
            case VariableKind::String: {
                const std::size_t count = v.strings.size();
                v.startString = v.strings[std::min(count - 1, static_cast<std::size_t>(t * count))];
                break;
            }
        }
    }
    return started;
}

// Everything one start produced, kept until the best is known.
struct StartRecord {
    nlohmann::json result;
    std::string log;
    std::string firstFailure;
    long designsEvaluated = 0;
};

// Creates `folder`/start-K for start K's files, private to its owner.
std::string startFolder(const std::string& folder, int start) {
    const std::string path = folder + "/start-" + std::to_string(start);
    // A folder that already exists is used as it is, so a run can be repeated in the same work
    // folder. Only the last level is created; `folder` itself has to exist.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw RunError("cannot create the folder " + path + ": " + std::strerror(errno));
    return path;
}

}  // namespace

// Refuses options that do not fit several starts, opens the output files, runs the starts and
// keeps one record for each. It then writes the best start's result, extended by a short entry for
// every start, and derives the exit code from a signal, a lack of designs or the best start's
// status, in that order.
int runMultiStartFromOptions(const RunOptions& options,
                             const MethodSpec& methodSpec,
                             const ProblemSpec& spec) {
    if (!methodSpec.searchesLocally)
        throw RunError("--starts: " + methodSpec.name +
                       " searches globally; several starts are for nlpql, arm and mip");
    if (!options.historyPath.empty() || !options.storePath.empty())
        throw RunError(
            "--starts: --history and --store record one run; give them without --starts");

    const int n = static_cast<int>(spec.variables.size());
    // Start 0 uses the problem's own start design, so start k takes points[k - 1]. Without a seed,
    // 0 is passed.
    const std::vector<std::vector<double>> points =
        multiStartPoints(n, options.starts, options.hasSeed ? options.seed : 0);
    // The mixed-integer method's starts each keep their files in a folder of their own below
    // the run's folder: two starts in one folder would read each other's state.
    ScratchFolder scratch;
    std::string folder;
    // Stays empty for a method that keeps no files, and then no start folder is created either.
    // The scratch folder object lives in this function's scope so that it outlasts all the starts.
    if (methodSpec.setWorkingDirectory)
        folder = options.workDirectory.empty() ? scratch.create() : options.workDirectory;

    OutputFile resultOutput, logOutput, evaluatorErrors;
    if (!options.outputPath.empty()) resultOutput.open(options.outputPath, "output");
    if (!options.logPath.empty()) logOutput.open(options.logPath, "log");
    if (!options.evalStderrPath.empty())
        evaluatorErrors.open(options.evalStderrPath, "evaluation error");
    const DiscardedOutput discarded(options.quiet);
    const int nullDevice = discarded.fd();
    // A file given for the evaluators' errors takes precedence over the null device of a quiet
    // run. With neither, the descriptor is -1.
    const int errorFd = evaluatorErrors.isOpen() ? fileno(evaluatorErrors.stream()) : nullDevice;
    const bool hasDeadline = options.timeLimit > 0;
    // One point in time for all starts: those that have to wait for a free job have less time left
    // when they begin. Without a time limit the value is computed but not used, as hasDeadline is
    // false.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::max(options.timeLimit, 0));

    // Sized before any start runs. Each start writes only its own element, so parallel starts need
    // no lock here and no element moves.
    std::vector<StartRecord> records(options.starts);
    std::mutex progressMutex;
    // Has to exist before the first start, so that library output on descriptor 1 cannot mix with
    // the result. It goes to the null device in a quiet run and to standard error otherwise.
    ResultChannel channel(nullDevice >= 0 ? nullDevice : STDERR_FILENO);
    InterruptionGuard interruption;
    const auto runStart = [&](int start) {
        const ProblemSpec started = start == 0 ? spec : startingAt(spec, points[start - 1]);
        // The evaluator, problem, caller and method are declared in the order in which they depend
        // on each other. Destruction runs the other way, so the method goes before the caller and
        // problem it was created with, and the caller before its evaluator.
        std::unique_ptr<DesignEvaluator> evaluator;
        if (started.usesCommand()) {
            auto programs = std::make_unique<CommandEvaluator>(started, options.evalTimeout);
            programs->setErrorDescriptor(errorFd);
            if (hasDeadline) programs->setRunDeadline(deadline);
            evaluator = std::move(programs);
        } else {
            evaluator = std::make_unique<FormulaEvaluator>(started, 1);
        }
        std::unique_ptr<OptOptimizationProblem> problem(started.createProblem());
        // One thread per start: the starts themselves are what runs in parallel.
        RunCaller caller(started, *evaluator, 1);
        // Every start has a caller of its own and is given the full evaluation budget, while the
        // deadline below is the same for all.
        caller.setEvaluationBudget(options.maxEvaluations);
        if (hasDeadline) caller.setDeadline(deadline);
        std::unique_ptr<OptBaseMethod> method(methodSpec.create(&caller, problem.get()));
        if (method == nullptr) throw RunError("the method could not be created");
        caller.setMethod(method.get());
        std::unique_ptr<FILE, int (*)(FILE*)> log(std::tmpfile(), std::fclose);
        if (log == nullptr) throw RunError("cannot create a scratch file for the method log");
        const std::optional<int> seed =
            options.hasSeed ? std::optional<int>(options.seed) : std::nullopt;
        configureMethod(methodSpec, method.get(), options, seed,
                        folder.empty() ? folder : startFolder(folder, start), log.get(), n);
        // Taken after configuration, so that the search for the method's last message begins with
        // what the run itself writes.
        const long runStart = std::ftell(log.get());
        int status = method->run();
        std::string message = lastMethodMessage(log.get(), runStart);
        // A run stopped at the deadline comes back as interrupted, just as one stopped by a signal
        // does. The caller knows the reason, and the status is changed here so that the time limit
        // counts as a regular end further down.
        if (status == kStatusInterrupted &&
            caller.getStopReason() == RunCaller::StopReason::TimeLimit) {
            status = kStatusTimeLimit;
            message = varnoStatusMessage(kStatusTimeLimit);
        }
        Responses final;
        StartRecord& record = records[start];
        record.result =
            resultOf(methodSpec, started, caller, method.get(), status, message, &final);
        record.designsEvaluated = caller.getNumberOfDesignsEvaluated();
        record.firstFailure = caller.getFirstFailure();
        record.log = readScratchLog(log.get());
        OptMultiStartOutcome outcome;
        outcome.status = status;
        // The final responses may be empty when nothing was evaluated, so this is tested first. An
        // infinite or NaN objective does not count as a design, as it could not be ranked against
        // the other starts.
        outcome.hasDesign =
            !final.valid.empty() && final.valid[0] && std::isfinite(final.values[0]);
        if (outcome.hasDesign) {
            outcome.objective = final.values[0];
            outcome.violation = caller.violationOf(final);
        }
        if (!options.quiet) {
            // Starts finish on different threads; the lock lets them report one at a time. A start
            // without a design shows NaN for both numbers.
            const std::lock_guard<std::mutex> lock(progressMutex);
            std::fprintf(stderr, "start %d  status %d  objective %.10g  violation %.3g\n", start,
                         status, outcome.hasDesign ? outcome.objective : NAN,
                         outcome.hasDesign ? outcome.violation : NAN);
        }
        return outcome;
    };
    std::string startError;
    std::mutex startErrorMutex;
    const std::vector<OptMultiStartOutcome> outcomes =
        runMultiStart(options.starts, methodSpec.oneRunAtATime ? 1 : options.jobs, [&](int start) {
            try {
                return runStart(start);
            } catch (const std::exception& error) {
                // Several starts can fail at the same time. The first to take the lock, not the
                // one with the lowest number, supplies the text for the RunError below.
                const std::lock_guard<std::mutex> lock(startErrorMutex);
                if (startError.empty()) startError = error.what();
                throw;
            }
        });
    // Brings standard output back before the result is written, and sends what the library still
    // has buffered to the diverted stream first.
    channel.restore();
    if (!startError.empty()) throw RunError("start: " + startError);

    const int best = bestMultiStartOutcome(outcomes);
    // A negative index means that no start gave a design. The record of start 0 is then used, so
    // that a result is still written before the run is reported as failed.
    nlohmann::json result = records[best < 0 ? 0 : best].result;
    nlohmann::json starts = nlohmann::json::array();
    long designsEvaluated = 0;
    for (int k = 0; k < options.starts; ++k) {
        const nlohmann::json& r = records[k].result;
        designsEvaluated += records[k].designsEvaluated;
        // The objective is null for a start without one, so the key is present in every entry. A
        // start is feasible only if it has a design and its violation is exactly 0.
        nlohmann::json entry = {{"start", k},
                                {"status", r["status"]},
                                {"message", r["message"]},
                                {"designsEvaluated", records[k].designsEvaluated},
                                {"objective", r.contains("objective") ? r["objective"] : nullptr},
                                {"feasible", outcomes[k].hasDesign && outcomes[k].violation == 0}};
        if (r.contains("design")) entry["design"] = r["design"];
        starts.push_back(entry);
    }
    result["bestStart"] = best;
    result["starts"] = starts;
    // Replaces the best start's own count, copied with its result, by the sum over all starts; the
    // single counts remain in the entries.
    result["designsEvaluated"] = designsEvaluated;
    // Written before the exit code is decided, so an interrupted or failed run still delivers what
    // its starts found.
    createResultWriter(options)->write(result, resultOutput, channel);
    if (logOutput.isOpen()) {
        for (int k = 0; k < options.starts; ++k)
            logOutput.write("== start " + std::to_string(k) + "\n" + records[k].log);
        logOutput.close();
    }
    evaluatorErrors.close();

    // Checked first: after a signal the exit code names the signal, even if some start ended
    // regularly. SIGINT, number 2, gives kExitSignalBase + 2.
    if (const int signal = interruptingSignal(); signal != 0) {
        std::fprintf(stderr, "varno: interrupted by %s\n", sigabbrev_np(signal));
        return kExitSignalBase + signal;
    }
    if (best < 0) {
        std::fprintf(stderr,
                     "varno: no start gave a design that was evaluated successfully; the first "
                     "failure: %s\n",
                     records[0].firstFailure.c_str());
        return kExitRunFailed;
    }
    const int status = outcomes[best].status;
    // Using up the evaluation budget also ends a method as interrupted, and that is what the user
    // asked for. A real signal has already returned above, so the status can be accepted here when
    // a budget was set.
    const bool normal = methodSpec.isRegularEnd(status) ||
                        (status == kStatusInterrupted && options.maxEvaluations > 0);
    if (!normal) {
        std::fprintf(stderr, "varno: the best start ended with status %d: %s\n", status,
                     result["message"].get<std::string>().c_str());
        return kExitRunFailed;
    }
    return kExitSuccess;
}

}  // namespace varno::cli
