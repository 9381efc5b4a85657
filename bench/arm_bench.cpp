// Evaluations the ARM method needs to bring the best feasible objective within a given
// distance of the optimum, next to NLPQL on the same problems and starts. The counters
// evals_1e-2 / evals_1e-4 / evals_1e-6 are the evaluations (designs handed to the caller)
// until the best feasible objective first came within that absolute distance of f*; -1 means
// never within the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "framework/OptMethodCaller.h"
#include "methods/arm/OptMethodARM.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "problem/OptOptimizationProblem.h"

namespace {

struct Constraint {
    bool upper;  // response <= value, else response >= value
    double value;
};

struct TestProblem {
    const char* name;
    std::vector<double> low, high, start;
    std::vector<Constraint> constraints;
    std::function<void(const double* x, double* responses)> evaluate;
    double optimum;
};

const TestProblem kProblems[] = {
    // min x^2 + y^2 subject to x + y >= 1; f* = 0.5 at (0.5, 0.5).
    {"discAboveLine",
     {-2, -2},
     {2, 2},
     {1.5, -1.0},
     {{false, 1.0}},
     [](const double* x, double* r) {
         r[0] = x[0] * x[0] + x[1] * x[1];
         r[1] = x[0] + x[1];
     },
     0.5},
    // min (x - 2)^2 + (y - 1)^2 subject to x^2 <= y, x + y <= 2; f* = 1 at (1, 1).
    {"parabolaCorner",
     {-1, -1},
     {3, 3},
     {0.0, 2.0},
     {{true, 0.0}, {true, 2.0}},
     [](const double* x, double* r) {
         const double a = x[0] - 2, b = x[1] - 1;
         r[0] = a * a + b * b;
         r[1] = x[0] * x[0] - x[1];
         r[2] = x[0] + x[1];
     },
     1.0},
    // Smooth but not quadratic, so no model is exact:
    // min exp(x) + exp(y) subject to x + y >= 1; f* = 2 sqrt(e) at (0.5, 0.5).
    {"expAboveLine",
     {-2, -2},
     {2, 2},
     {1.5, -1.0},
     {{false, 1.0}},
     [](const double* x, double* r) {
         r[0] = std::exp(x[0]) + std::exp(x[1]);
         r[1] = x[0] + x[1];
     },
     2 * std::exp(0.5)},
    // Rosenbrock's valley, unconstrained; f* = 0 at (1, 1).
    {"rosenbrock",
     {-2, -2},
     {2, 2},
     {-1.2, 1.0},
     {},
     [](const double* x, double* r) {
         const double a = x[1] - x[0] * x[0], b = 1 - x[0];
         r[0] = 100 * a * a + b * b;
     },
     0.0},
};

constexpr double kAccuracies[] = {1e-2, 1e-4, 1e-6};
constexpr double kFeasibilityTolerance = 1e-7;  // as the library's default, relative to |bound|

// Evaluates the test problem and notes after how many designs each accuracy was first met.
class CountingCaller : public OptMethodCaller {
   public:
    explicit CountingCaller(const TestProblem& p) : problem(p) {}
    int evaluate(OptMethodBatch* batch) override {
        const int n = int(problem.start.size());
        const int m = int(problem.constraints.size());
        std::vector<double> x(n), r(m + 1);
        for (int i = 0; i < batch->getNumberOfDesigns(); ++i) {
            for (int j = 0; j < n; ++j) x[j] = *batch->doubleValue(j, i);
            problem.evaluate(x.data(), r.data());
            for (int k = 0; k <= m; ++k) *batch->responseValue(k, i) = r[k];
            ++evaluations;
            bool feasible = true;
            for (int k = 0; k < m; ++k) {
                const Constraint& c = problem.constraints[k];
                const double excess = c.upper ? r[k + 1] - c.value : c.value - r[k + 1];
                feasible = feasible &&
                           excess <= kFeasibilityTolerance * std::fmax(1.0, std::fabs(c.value));
            }
            if (!feasible) continue;
            for (int a = 0; a < 3; ++a)
                if (reached[a] < 0 && std::fabs(r[0] - problem.optimum) <= kAccuracies[a])
                    reached[a] = evaluations;
        }
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    const TestProblem& problem;
    long evaluations = 0;
    long reached[3] = {-1, -1, -1};
};

OptOptimizationProblem* buildProblem(const TestProblem& p) {
    OptOptimizationProblem* problem =
        createOptimizationProblem(int(p.start.size()), int(p.constraints.size()));
    for (std::size_t j = 0; j < p.start.size(); ++j)
        problem->setVariable(int(j),
                             createOptMethodVarDoubleLowHigh(p.low[j], p.high[j], p.start[j]));
    for (std::size_t k = 0; k < p.constraints.size(); ++k)
        problem->setConstraint(int(k), p.constraints[k].upper
                                           ? createOptMethodHighConstraint(p.constraints[k].value)
                                           : createOptMethodLowConstraint(p.constraints[k].value));
    return problem;
}

// Runs the method that `create` makes on a fresh problem and counting caller, once per
// benchmark iteration, and reports the counters of the last run.
template <typename Create>
void runCounted(benchmark::State& state, const TestProblem& p, Create create) {
    state.SetLabel(p.name);
    for (auto _ : state) {
        std::unique_ptr<OptOptimizationProblem> problem(buildProblem(p));
        CountingCaller caller(p);
        std::unique_ptr<OptBaseMethod> method(create(&caller, problem.get()));
        const int status = method->run();
        state.counters["evals_1e-2"] = double(caller.reached[0]);
        state.counters["evals_1e-4"] = double(caller.reached[1]);
        state.counters["evals_1e-6"] = double(caller.reached[2]);
        state.counters["evals_total"] = double(caller.evaluations);
        state.counters["status"] = status;
    }
}

// ARM with its defaults except the improvement test (off), 50 iterations and a window of 0.25
// per variable; range(1) is the seed.
void BM_ARM(benchmark::State& state) {
    const TestProblem& p = kProblems[state.range(0)];
    const int seed = int(state.range(1));
    runCounted(state, p, [&](OptMethodCaller* caller, OptOptimizationProblem* problem) {
        OptMethodARM* arm = createOptMethodARM(caller, problem);
        arm->setRandomSeed(seed);
        arm->setMinimumImprovement(0.0);
        arm->setMaximumNumberOfIterations(50);
        for (std::size_t j = 0; j < p.start.size(); ++j) arm->setWindow(int(j), 0.25);
        return arm;
    });
}
BENCHMARK(BM_ARM)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2, 3}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// NLPQL with forward differences and its other defaults, at most 100 iterations, from the
// same start.
void BM_NLPQL(benchmark::State& state) {
    runCounted(state, kProblems[state.range(0)],
               [](OptMethodCaller* caller, OptOptimizationProblem* problem) {
                   OptMethodNLPQL* nlpql = createOptMethodNLPQL(caller, problem);
                   nlpql->setMaximumNumberOfIterations(100);
                   return nlpql;
               });
}
BENCHMARK(BM_NLPQL)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
