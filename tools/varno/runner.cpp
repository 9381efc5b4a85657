#include "varno/runner.h"

#include <unistd.h>

#include <stdlib.h>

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
#include "varno/method_log.h"
#include "varno/method_parameters.h"
#include "varno/run_store.h"

namespace varno::cli {

namespace {

// A failure of the run that ends the program with a message.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A folder created for one run (mkdtemp: new, private to its owner) and removed with everything
// in it when the run is over.
class ScratchFolder {
public:
    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& create() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::string pattern = ((error ? std::filesystem::path("/tmp") : base) / "varno-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr)
            throw std::runtime_error("cannot create a temporary folder for the method's files: " +
                                     std::string(std::strerror(errno)));
        path_ = pattern;
        return path_;
    }

private:
    std::string path_;
};


FILE* openForWriting(const std::string& path, const char* what) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        throw RunError(std::string("cannot write the ") + what + " file " + path + ": " +
                       std::strerror(errno));
    return file;
}

}  // namespace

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
    computeResponses(batch, d, worker);
    designSeconds[d] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 0;
}

void RunCaller::computeResponses(OptMethodBatch* batch, int d, int worker) {
    Responses responses;
    const std::size_t count = spec.constraints.size() + 1;
    responses.values.assign(count, 0.0);
    responses.valid.assign(count, 0);
    evaluator.evaluate(readDesign(spec, batch, d), responses, worker);
    for (std::size_t r = 0; r < count; ++r) {
        const int response = static_cast<int>(r);
        *batch->responseValue(response, d) = responses.values[r];
        *batch->responseStatus(response, d) = responses.valid[r] ? 0 : 1;
    }
}

void RunCaller::recordBatch(OptMethodBatch* batch) {
    const int designs = batch->getNumberOfDesigns();
    const std::size_t count = spec.constraints.size() + 1;
    for (int d = 0; d < designs; ++d) {
        Responses responses;
        for (std::size_t r = 0; r < count; ++r) {
            responses.values.push_back(*batch->responseValue(static_cast<int>(r), d));
            responses.valid.push_back(*batch->responseStatus(static_cast<int>(r), d) == 0);
        }
        tracker.record(responses);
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
    const int status = evaluateThroughFront(batch);
    if (recording) recordBatch(batch);
    return status;
}

void RunCaller::finishProgress() {
    if (progress != nullptr && progressIsTerminal) std::fputs("\n", progress);
}

Responses RunCaller::evaluateFinal(OptMethodBatch* batch) {
    recording = false;
    evaluateThroughFront(batch);
    recording = true;
    Responses responses;
    for (std::size_t r = 0; r <= spec.constraints.size(); ++r) {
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

std::unique_ptr<DesignEvaluator> createEvaluator(const ProblemSpec& spec,
                                                 const RunOptions& options) {
    if (spec.usesCommand()) return std::make_unique<CommandEvaluator>(spec, options.evalTimeout);
    return std::make_unique<FormulaEvaluator>(spec, options.jobs);
}

int runFromOptions(const RunOptions& options) {
    // Declared first, ended last: on rank 0 its end tells the workers to finish.
    std::unique_ptr<DistributedEvaluation> ranks;
    if (options.mpi) {
        std::string error;
        ranks = startDistributedEvaluation(error);
        if (!ranks) {
            std::fprintf(stderr, "varno: --mpi: %s\n", error.c_str());
            return 2;
        }
        if (ranks->rank() != 0) return serveAsWorker(options, *ranks);
    }
    const MethodSpec* methodSpec = findMethod(options.methodName);
    if (methodSpec == nullptr) {
        std::fprintf(stderr, "varno: unknown method \"%s\"\n", options.methodName.c_str());
        return 2;
    }
    FILE* log = nullptr;
    FILE* history = nullptr;
    OptOptimizationProblem* problem = nullptr;
    OptBaseMethod* method = nullptr;
    // Declared before the method is deleted below, so removed after it.
    ScratchFolder scratch;
    int exitStatus = 1;
    try {
        const ProblemSpec spec = loadProblemFile(options.problemPath);
        std::unique_ptr<DesignEvaluator> evaluator = createEvaluator(spec, options);
        problem = spec.createProblem();

        // A store that cannot be used is refused before anything runs.
        std::unique_ptr<RunStore> store;
        if (!options.storePath.empty())
            store = openRunStore(options, *methodSpec, spec);
        else if (options.resume || options.reuse)
            throw RunError(std::string(options.resume ? "--resume" : "--reuse") +
                           " needs a store (--store FILE)");

        // With MPI the job's callback has the threads; this rank's pool would idle.
        RunCaller caller(spec, *evaluator, ranks ? 1 : options.jobs);
        if (ranks) {
            if (ranks->agreeOnSetup(true) != DistributedEvaluation::Setup::EveryRankReady)
                throw RunError("the run could not be set up on every rank of the MPI job");
            caller.distributeOver(*ranks, options.jobs);
        }
        method = methodSpec->create(&caller, problem);
        if (method == nullptr) throw RunError("the method could not be created");
        caller.setMethod(method);
        // The method always logs into a scratch stream, so that its messages can be quoted;
        // the stream is copied to --log at the end.
        log = std::tmpfile();
        if (log == nullptr) throw RunError("cannot create a scratch file for the method log");
        method->setLogFile(log);
        method->setTimeLimit(options.timeLimit);
        std::optional<int> seed;
        if (options.hasSeed) seed = options.seed;
        if (store != nullptr) seed = store->getSeed();
        if (seed) {
            const ParameterSpec* seedParameter = methodSpec->findParameter("randomSeed");
            if (seedParameter == nullptr)
                throw RunError("--seed: the method " + methodSpec->name + " draws no random numbers");
            seedParameter->apply(method, 0, *seed);
        }
        if (methodSpec->setWorkingDirectory) {
            // Every run gets a folder of its own unless the user wants the files: two runs in
            // one folder would read each other's state.
            const std::string folder =
                options.workDirectory.empty() ? scratch.create() : options.workDirectory;
            const long before = std::ftell(log);
            if (methodSpec->setWorkingDirectory(method, folder.c_str()) != 0)
                throw RunError("--work-dir: " + lastMethodMessage(log, before));
        } else if (!options.workDirectory.empty()) {
            throw RunError("--work-dir: the method " + methodSpec->name + " keeps no files");
        }
        try {
            applyParameters(*methodSpec, method, options.parameters,
                            static_cast<int>(spec.variables.size()), log);
        } catch (const ParameterError& error) {
            throw RunError(std::string("--param ") + error.what());
        }

        if (!options.historyPath.empty()) {
            history = openForWriting(options.historyPath, "history");
            caller.setHistory(history);
        }
        if (!options.quiet) caller.setProgress(stderr);

        const long beforeRun = std::ftell(log);
        const int checkCode = method->check();
        if (checkCode != 0) {
            const std::string message = lastMethodMessage(log, beforeRun);
            throw RunError("the method refused the problem: " +
                           (message.empty() ? "problem check failed" : message) + " (status " +
                           std::to_string(checkCode) + ")");
        }
        if (store != nullptr) store->begin(caller);
        const long runStart = std::ftell(log);
        const int status = method->run();
        caller.finishProgress();
        const std::string message = lastMethodMessage(log, runStart);
        if (store != nullptr && !store->getError().empty())
            throw RunError("the evaluation store stopped the run: " + store->getError());

        nlohmann::json result;
        result["method"] = methodSpec->name;
        result["status"] = status;
        result["message"] = message;
        result["iterations"] = method->getNumberOfIterations();
        result["evaluations"] = method->getNumberOfEvaluations();
        result["designsEvaluated"] = caller.getNumberOfDesignsEvaluated();
        if (store != nullptr) {
            result["designsFromStore"] = store->getNumberOfDesignsFromStore();
            store->stopRecording();
        }
        OptMethodBatch* best = method->getResult();
        if (best != nullptr) {
            const Design design = readDesign(spec, best, 0);
            nlohmann::json variables = nlohmann::json::object();
            for (std::size_t i = 0; i < spec.variables.size(); ++i) {
                const VariableSpec& v = spec.variables[i];
                if (design.strings[i] != nullptr) variables[v.name] = design.strings[i];
                else if (v.kind == VariableKind::Integer) variables[v.name] = static_cast<long long>(design.numbers[i]);
                else variables[v.name] = design.numbers[i];
            }
            result["design"] = variables;
            const Responses responses = caller.evaluateFinal(best);
            auto value = [&](std::size_t r) -> nlohmann::json {
                if (!responses.valid[r] || !std::isfinite(responses.values[r])) return nullptr;
                return responses.values[r];
            };
            result["objective"] = value(0);
            nlohmann::json constraints = nlohmann::json::object();
            for (std::size_t j = 0; j < spec.constraints.size(); ++j)
                constraints[spec.constraints[j].name] = value(j + 1);
            result["constraints"] = constraints;
        }
        if (store != nullptr) store->finish(status, message, result.dump());
        const std::string text = result.dump(2) + "\n";
        if (options.outputPath.empty()) {
            std::fputs(text.c_str(), stdout);
        } else {
            FILE* output = openForWriting(options.outputPath, "output");
            std::fputs(text.c_str(), output);
            if (std::fclose(output) != 0) throw RunError("cannot write " + options.outputPath);
        }
        const bool normal = methodSpec->isRegularEnd(status);
        exitStatus = normal ? 0 : 1;
        if (!normal)
            std::fprintf(stderr, "varno: the run ended with status %d: %s\n", status,
                         message.c_str());
    } catch (const std::bad_alloc&) {
        // Not an error in the input: the same end as a method's own allocation failure.
        std::fprintf(stderr, "varno: %s\n", varnoStatusMessage(kStatusMemoryAllocationFailure));
        exitStatus = 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varno: %s\n", error.what());
        exitStatus = 2;
    }
    delete method;
    delete problem;
    if (history != nullptr) std::fclose(history);
    if (log != nullptr) {
        if (!options.logPath.empty()) {
            FILE* target = std::fopen(options.logPath.c_str(), "w");
            if (target != nullptr) {
                std::fflush(log);
                std::rewind(log);
                char buffer[8192];
                std::size_t count;
                while ((count = std::fread(buffer, 1, sizeof buffer, log)) > 0)
                    std::fwrite(buffer, 1, count, target);
                std::fclose(target);
            } else {
                std::fprintf(stderr, "varno: cannot write the log file %s\n", options.logPath.c_str());
                if (exitStatus == 0) exitStatus = 2;
            }
        }
        std::fclose(log);
    }
    return exitStatus;
}

}  // namespace varno::cli
