// A study that survives being cut off: every evaluation kept in an evaluation store.
//
// The program minimises the Rosenbrock function on [-2, 2]^2 subject to x^2 + y^2 <= 1.5 with
// differential evolution, keeping every design in an SQLite store through
// OptMethodStoringCaller. The first run is cut off after a few batches, as a crash or a
// cancelled job would end it; the second resumes it: the designs the store holds are answered
// from the store, only the rest is evaluated, and the run ends where an uninterrupted one
// would. The program prints what each run paid and exits with 1 when something failed.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "problem/OptOptimizationProblem.h"
#include "store/EvaluationStore.h"
#include "store/OptMethodStoringCaller.h"

namespace {

using varno::store::EvaluationStore;
using varno::store::StoreVariableKind;

constexpr int kSeed = 2024;
constexpr int kPopulation = 20;
constexpr int kIterations = 60;
constexpr int kBatchesBeforeTheCut = 25;

// The application's own evaluation; here a formula, in a study a simulation that takes hours.
class Rosenbrock : public OptMethodCaller {
   public:
    int evaluate(OptMethodBatch* batch) override {
        if (++batches == stopAtBatch) return 1;  // the job is cancelled
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            const double x = *batch->doubleValue(0, d), y = *batch->doubleValue(1, d);
            *batch->responseValue(0, d) = (1 - x) * (1 - x) + 100 * (y - x * x) * (y - x * x);
            *batch->responseValue(1, d) = x * x + y * y;
            ++evaluations;
        }
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    int stopAtBatch = 0;
    int batches = 0;
    long evaluations = 0;
};

// One run of the study on the store; returns the method's final status.
int runStudy(EvaluationStore& store, Rosenbrock& evaluation, double& x, double& y) {
    OptOptimizationProblem* problem = createOptimizationProblem(2, 1);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-2.0, 2.0));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-2.0, 2.0));
    problem->setConstraint(0, createOptMethodHighConstraint(1.5));
    varno::store::OptMethodStoringCaller storing(store, evaluation);
    OptMethodDifferentialEvolution* method =
        createOptMethodDifferentialEvolution(&storing, problem);
    method->setRandomSeed(kSeed);
    method->setPopulationSize(kPopulation);
    method->setMaximumNumberOfIterations(kIterations);
    method->setStoppingStepwidth(1e-9);
    const int status = method->run();
    x = *method->getResult()->doubleValue(0, 0);
    y = *method->getResult()->doubleValue(1, 0);
    std::printf("status %2d  evaluated %5ld  answered from the store %5lld  best (%.6f, %.6f)\n",
                status, evaluation.evaluations, storing.getNumberOfDesignsFromStore(), x, y);
    if (!storing.getError().empty()) std::printf("store: %s\n", storing.getError().c_str());
    store.finishRun(status, "", "");
    delete method;
    delete problem;
    return status;
}

}  // namespace

int main() {
    char folder[] = "/tmp/varno_stored_study_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string path = std::string(folder) + "/study.db";

    // What the store knows of the problem: a description (its fingerprint), the variables'
    // names and kinds, the responses' names. A run is resumed only with the same settings.
    const varno::store::StoreProblem problem = {
        "rosenbrock in a disc of radius sqrt(1.5)",
        {{"x", StoreVariableKind::Real}, {"y", StoreVariableKind::Real}},
        {"rosenbrock", "radius_squared"}};
    const varno::store::StoreRunSettings settings = {"de", "population 20, 60 iterations", kSeed};

    bool ok = true;
    double x = 0, y = 0, resumedX = 0, resumedY = 0;
    std::string error;
    {
        auto store = EvaluationStore::open(path, error);
        ok = store != nullptr && store->beginRun(problem, settings);
        if (store != nullptr && !ok) error = store->getError();
        if (ok) {
            Rosenbrock evaluation;
            evaluation.stopAtBatch = kBatchesBeforeTheCut;
            std::printf("cut off:  ");
            runStudy(*store, evaluation, x, y);
        }
    }
    if (ok) {
        auto store = EvaluationStore::open(path, error);
        ok = store != nullptr && store->resumeRun(0, problem, settings);
        if (store != nullptr && !ok) error = store->getError();
        if (ok) {
            Rosenbrock evaluation;
            std::printf("resumed:  ");
            ok = runStudy(*store, evaluation, resumedX, resumedY) != 16;
        }
    }
    if (ok) {
        // The oracle: the same run, uninterrupted, in a store of its own.
        auto store = EvaluationStore::open(std::string(folder) + "/whole.db", error);
        ok = store != nullptr && store->beginRun(problem, settings);
        if (store != nullptr && !ok) error = store->getError();
        if (ok) {
            Rosenbrock evaluation;
            std::printf("whole:    ");
            runStudy(*store, evaluation, x, y);
            ok = x == resumedX && y == resumedY;
        }
    }
    if (!error.empty()) std::printf("%s\n", error.c_str());
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
