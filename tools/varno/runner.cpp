#include "varno/runner.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "framework/OptBaseMethod.h"
#include "framework/varno_feasibility.h"
#include "framework/varno_status.h"
#include "problem/OptOptimizationProblem.h"
#include "varno/command_evaluator.h"
#include "varno/formula_evaluator.h"
#include "varno/history_csv.h"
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

// The constraint tolerance the library applies by default, used for the progress line's
// violation figure.
constexpr double kReportTolerance = 1e-7;

FILE* openForWriting(const std::string& path, const char* what) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        throw RunError(std::string("cannot write the ") + what + " file " + path + ": " +
                       std::strerror(errno));
    return file;
}

// Reads what the method logged since `from`, to find its last message.
std::string lastMethodMessage(FILE* log, long from) {
    std::fflush(log);
    std::fseek(log, from, SEEK_SET);
    std::string text, line, last;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, log) != nullptr) {
        line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Method lines are "TAG: message"; report blocks appended to the log are not.
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos && colon > 0 && colon <= 5 &&
            std::all_of(line.begin(), line.begin() + colon,
                        [](char c) { return c >= 'A' && c <= 'Z'; }) &&
            line.find("Details of NLPQL calculation:") == std::string::npos)
            last = line.substr(colon + 2);
    }
    std::fseek(log, 0, SEEK_END);
    return last;
}

}  // namespace

RunCaller::RunCaller(const ProblemSpec& spec, DesignEvaluator& evaluator, int jobs)
    : OptMethodParallelCaller(jobs), spec(spec), evaluator(evaluator) {}

void RunCaller::setHistory(FILE* file) {
    history = file;
    if (history == nullptr) return;
    std::fprintf(history, "%s\n", historyHeader(variableNames(spec), responseNames(spec)).c_str());
}

void RunCaller::setProgress(FILE* stream) {
    progress = stream;
    progressIsTerminal = stream != nullptr && isatty(fileno(stream));
}

Design RunCaller::readDesign(OptMethodBatch* batch, int d) const {
    Design design;
    const std::size_t n = spec.variables.size();
    design.numbers.assign(n, 0.0);
    design.strings.assign(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        const VariableSpec& v = spec.variables[i];
        const int variable = static_cast<int>(i);
        if (v.kind == VariableKind::Integer) {
            design.numbers[i] = *batch->intValue(variable, d);
        } else if (v.kind == VariableKind::String) {
            const char* text = batch->stringValue(variable, d);
            design.strings[i] = text;
            // Formulas see a string variable as its position in the file's list.
            const auto at =
                std::find(v.strings.begin(), v.strings.end(), text != nullptr ? text : "");
            design.numbers[i] = static_cast<double>(at - v.strings.begin());
        } else {
            design.numbers[i] = *batch->doubleValue(variable, d);
        }
    }
    return design;
}

int RunCaller::evaluateDesign(OptMethodBatch* batch, const int& d, const int& worker) {
    const auto start = std::chrono::steady_clock::now();
    Responses responses;
    const std::size_t count = spec.constraints.size() + 1;
    responses.values.assign(count, 0.0);
    responses.valid.assign(count, 0);
    evaluator.evaluate(readDesign(batch, d), responses, worker);
    for (std::size_t r = 0; r < count; ++r) {
        const int response = static_cast<int>(r);
        *batch->responseValue(response, d) = responses.values[r];
        *batch->responseStatus(response, d) = responses.valid[r] ? 0 : 1;
    }
    designSeconds[d] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 0;
}

double RunCaller::violationOf(const Responses& responses) const {
    double violation = 0;
    for (std::size_t j = 0; j < spec.constraints.size(); ++j) {
        if (!responses.valid[j + 1]) return HUGE_VAL;
        const ConstraintSpec& c = spec.constraints[j];
        const double excess = c.excess(responses.values[j + 1]);
        const double scale = std::max(1.0, std::fabs(c.bound));
        if (excess > scale * kReportTolerance) violation += excess / scale;
    }
    return violation;
}

void RunCaller::recordBatch(OptMethodBatch* batch) {
    const int designs = batch->getNumberOfDesigns();
    const std::size_t count = spec.constraints.size() + 1;
    for (int d = 0; d < designs; ++d) {
        ++evaluated;
        Responses responses;
        for (std::size_t r = 0; r < count; ++r) {
            responses.values.push_back(*batch->responseValue(static_cast<int>(r), d));
            responses.valid.push_back(*batch->responseStatus(static_cast<int>(r), d) == 0);
        }
        if (responses.valid[0]) {
            const double violation = violationOf(responses);
            const double objective = responses.values[0];
            if (!hasBest ||
                varnoIsBetterDesign(objective, violation, bestObjective, bestViolation) != 0) {
                hasBest = true;
                bestObjective = objective;
                bestViolation = violation;
            }
        }
        if (history == nullptr) continue;
        const Design design = readDesign(batch, d);
        HistoryLine row(evaluated);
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
        std::fprintf(progress,
                     "%siteration %d  evaluations %ld  best objective %.10g  violation %.3g%s",
                     progressIsTerminal ? "\r\033[K" : "", iteration, evaluated,
                     hasBest ? bestObjective : NAN, hasBest ? bestViolation : NAN,
                     progressIsTerminal ? "" : "\n");
        std::fflush(progress);
    }
}

int RunCaller::evaluateDesigns(OptMethodBatch* batch) {
    // Sized before the workers start: each writes only its own design's entry.
    designSeconds.assign(batch->getNumberOfDesigns(), 0.0);
    return OptMethodParallelCaller::evaluate(batch);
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

namespace {

// Applies "name=value" parameters; per-variable ones take "name[i]=value" or "name=value" for
// every variable.
void applyParameters(const MethodSpec& spec,
                     OptBaseMethod* method,
                     const RunOptions& options,
                     int numberOfVariables,
                     FILE* log,
                     long logStart) {
    for (const std::string& assignment : options.parameters) {
        const std::size_t equals = assignment.find('=');
        if (equals == std::string::npos)
            throw RunError("--param " + assignment + ": expected name=value");
        std::string name = assignment.substr(0, equals);
        const std::string text = assignment.substr(equals + 1);
        int index = -1;
        const std::size_t bracket = name.find('[');
        if (bracket != std::string::npos && name.back() == ']') {
            try {
                index = std::stoi(name.substr(bracket + 1, name.size() - bracket - 2));
            } catch (const std::exception&) {
                throw RunError("--param " + assignment + ": the index is not a number");
            }
            name = name.substr(0, bracket);
        }
        const ParameterSpec* parameter = spec.findParameter(name);
        if (parameter == nullptr) {
            std::string known;
            for (const ParameterSpec& p : spec.parameters) known += " " + p.name;
            throw RunError("--param " + name + ": not a parameter of " + spec.name +
                           " (parameters:" + known + ")");
        }
        double value = 0;
        if (parameter->type == ParameterType::Boolean) {
            if (text == "true" || text == "1")
                value = 1;
            else if (text == "false" || text == "0")
                value = 0;
            else
                throw RunError("--param " + assignment + ": expected true or false");
        } else {
            char* end = nullptr;
            value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || std::isnan(value))
                throw RunError("--param " + assignment + ": expected a number");
            if (parameter->type == ParameterType::Integer &&
                (value != std::floor(value) || std::fabs(value) > 2147483647.0))
                throw RunError("--param " + assignment + ": expected an integer");
        }
        if (parameter->type != ParameterType::PerVariableReal && index >= 0)
            throw RunError("--param " + assignment + ": " + name + " takes no index");
        const int first = index >= 0 ? index : 0;
        const int last = index >= 0 ? index : numberOfVariables - 1;
        for (int i = first; i <= last; ++i) {
            const long before = std::ftell(log);
            const int code = parameter->apply(method, i, value);
            if (code != 0) {
                const std::string message = lastMethodMessage(log, before);
                (void)logStart;
                throw RunError("--param " + assignment + ": " +
                               (message.empty() ? "invalid value" : message) + " (status " +
                               std::to_string(code) + ")");
            }
        }
    }
}

}  // namespace

int runFromOptions(const RunOptions& options) {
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
        std::unique_ptr<DesignEvaluator> evaluator;
        if (spec.usesCommand())
            evaluator = std::make_unique<CommandEvaluator>(spec, options.evalTimeout);
        else
            evaluator = std::make_unique<FormulaEvaluator>(spec, options.jobs);
        problem = spec.createProblem();

        // A store that cannot be used is refused before anything runs.
        std::unique_ptr<RunStore> store;
        if (!options.storePath.empty())
            store = openRunStore(options, *methodSpec, spec);
        else if (options.resume || options.reuse)
            throw RunError(std::string(options.resume ? "--resume" : "--reuse") +
                           " needs a store (--store FILE)");

        RunCaller caller(spec, *evaluator, options.jobs);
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
        const long logStart = std::ftell(log);
        applyParameters(*methodSpec, method, options, static_cast<int>(spec.variables.size()), log,
                        logStart);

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
            const Design design = caller.readDesign(best, 0);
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
        const bool normal = varnoStatusIsRegularEnd(status) != 0;
        exitStatus = normal ? 0 : 1;
        if (!normal)
            std::fprintf(stderr, "varno: the run ended with status %d: %s\n", status,
                         message.c_str());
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
