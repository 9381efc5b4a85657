/*
 * Puts the evaluation store between a run's caller and its thread pool. Construction opens the
 * database and settles the seed, which is read while the method is configured, before begin. Then
 * begin records or resumes the run and installs a storing caller as the RunCaller's front; designs
 * it cannot answer go back to the same RunCaller through an adapter. Recording has to stop before
 * the final design is evaluated, and finish comes last because it stores the result.
 */
#include "varno/run_store.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>

#include "store/EvaluationStore.h"
#include "store/OptMethodStoringCaller.h"

namespace varno::cli {

namespace {

using store::EvaluationStore;

// The parameter a method's random seed is set by.
constexpr const char* kSeedParameter = "randomSeed";

// Local to this file, so code elsewhere can catch it only as a std::runtime_error or one of its
// bases.
class StoreError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

std::string readWholeFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    if (!input) throw StoreError("cannot read the problem file " + path);
    return text.str();
}

store::StoreProblem storeProblem(const std::string& problemPath, const ProblemSpec& spec) {
    store::StoreProblem problem;
    problem.description = readWholeFile(problemPath);
    const std::vector<std::string> names = variableNames(spec);
    for (std::size_t i = 0; i < spec.variables.size(); ++i) {
        // Stepped and list variables have no case below and are stored as Real.
        store::StoreVariableKind kind = store::StoreVariableKind::Real;
        if (spec.variables[i].kind == VariableKind::Integer)
            kind = store::StoreVariableKind::Integer;
        else if (spec.variables[i].kind == VariableKind::String)
            kind = store::StoreVariableKind::String;
        problem.variables.push_back({names[i], kind});
    }
    // Same order as the responses of a batch: the objective first, then the constraints as the
    // problem lists them.
    problem.responses = responseNames(spec);
    return problem;
}

bool setsSeedAsParameter(const RunOptions& options) {
    // The "=" is part of the prefix, so "randomSeed=7" matches but a longer name that merely
    // begins with randomSeed does not.
    const std::string prefix = std::string(kSeedParameter) + "=";
    for (const std::string& assignment : options.parameters)
        if (assignment.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// A seed from the operating system's entropy, positive so that it is never the clock's 0.
int drawSeed() {
    std::random_device device;
    std::uniform_int_distribution<int> seeds(1, std::numeric_limits<int>::max());
    return seeds(device);
}

// Hands the designs the store cannot answer to the runner's thread pool and tells how long each
// took there.
class ThreadPoolEvaluation : public OptMethodCaller, public store::EvaluationClock {
   public:
    explicit ThreadPoolEvaluation(RunCaller& caller) : caller(caller) {}
    // Calls evaluateDesigns, not evaluate: once begin has set the front, evaluate would lead back
    // into the storing caller and recurse without end.
    int evaluate(OptMethodBatch* batch) override { return caller.evaluateDesigns(batch); }
    int evaluateGradients(OptMethodBatch* batch) override {
        return caller.evaluateGradients(batch);
    }
    // The index counts within the batch last handed to the pool; the next batch overwrites the
    // times.
    double wallTime(int design) const override { return caller.getDesignWallTime(design); }

   private:
    RunCaller& caller;
};

class SqliteRunStore : public RunStore {
   public:
    SqliteRunStore(const RunOptions& options, const MethodSpec& method, const ProblemSpec& spec)
        : options(options), problem(storeProblem(options.problemPath, spec)) {
        std::string reason;
        database = EvaluationStore::open(options.storePath, reason);
        if (database == nullptr) throw StoreError("--store " + reason);
        settings.method = method.name;
        settings.parameters = nlohmann::json(options.parameters).dump();
        const bool drawsRandomNumbers = method.findParameter(kSeedParameter) != nullptr;
        // A given seed is recorded even for a method that has no seed parameter; configureMethod
        // then ignores it.
        if (options.hasSeed) settings.seed = options.seed;
        if (options.resume && !options.hasSeed && drawsRandomNumbers) settings.seed = storedSeed();
        // A new run given no seed, or 0, gets a drawn one, so the recorded number can reproduce
        // it. A resumed run never draws: a given 0 stays 0. With randomSeed among the parameters
        // and no seed given, the setting stays empty and getSeed leaves that parameter alone.
        if (!options.resume && drawsRandomNumbers && !setsSeedAsParameter(options) &&
            (!settings.seed || *settings.seed == 0))
            settings.seed = drawSeed();
    }

    std::optional<int> getSeed() const override {
        if (!settings.seed) return std::nullopt;
        return static_cast<int>(*settings.seed);
    }

    void begin(RunCaller& caller) override {
        // The settings passed here already hold the final seed, so nothing may change them between
        // getSeed and this call.
        const bool begun = options.resume ? database->resumeRun(0, problem, settings)
                                          : database->beginRun(problem, settings);
        if (!begun) throw StoreError("--store " + database->getError());
        poolEvaluation = std::make_unique<ThreadPoolEvaluation>(caller);
        storingCaller = std::make_unique<store::OptMethodStoringCaller>(*database, *poolEvaluation,
                                                                        poolEvaluation.get());
        storingCaller->setReuse(options.reuse);
        // The caller keeps a plain pointer, so this store has to outlive every evaluation made
        // through it; runSteps declares the store before the caller for that order of destruction.
        caller.setFront(storingCaller.get());
    }

    void stopRecording() override {
        // The storing caller exists only after begin; before that there is nothing to stop, and
        // the getters below report 0 and an empty error.
        if (storingCaller != nullptr) storingCaller->setRecording(false);
    }

    long long getNumberOfDesignsFromStore() const override {
        return storingCaller != nullptr ? storingCaller->getNumberOfDesignsFromStore() : 0;
    }

    std::string getError() const override {
        return storingCaller != nullptr ? storingCaller->getError() : std::string();
    }

    void finish(int status, const std::string& message, const std::string& result) override {
        if (!database->finishRun(status, message, result))
            throw StoreError("--store " + database->getError());
    }

   private:
    // The seed of the run a resume continues, so that it need not be given again.
    std::optional<long long> storedSeed() {
        std::vector<store::StoredRun> runs;
        if (!database->listRuns(0, runs)) throw StoreError("--store " + database->getError());
        if (runs.empty()) return std::nullopt;  // resumeRun says that there is nothing to resume
        // The last run listed supplies the seed; it may have none, and then the method's own
        // setting stays.
        return runs.back().settings.seed;
    }

    const RunOptions& options;
    store::StoreProblem problem;
    store::StoreRunSettings settings;
    // The order of these three matters: members are destroyed in reverse, so the storing caller
    // goes before the adapter and the database it was built on.
    std::unique_ptr<EvaluationStore> database;
    std::unique_ptr<ThreadPoolEvaluation> poolEvaluation;
    std::unique_ptr<store::OptMethodStoringCaller> storingCaller;
};

}  // namespace

std::unique_ptr<RunStore> openRunStore(const RunOptions& options,
                                       const MethodSpec& method,
                                       const ProblemSpec& spec) {
    return std::make_unique<SqliteRunStore>(options, method, spec);
}

}  // namespace varno::cli
