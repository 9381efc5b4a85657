// Speed-up of evaluating the designs of a batch concurrently: a differential-evolution run on
// an objective that costs a fixed amount of work per design, evaluated on 1 to 8 threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "framework/OptMethodParallelCaller.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "problem/OptOptimizationProblem.h"

namespace {

constexpr int kVariables = 8;
constexpr int kWorkPerDesign = 200000;  // about 0.2 ms of arithmetic: a slow simulation

class SlowSphere : public OptMethodParallelCaller {
   public:
    using OptMethodParallelCaller::OptMethodParallelCaller;

   protected:
    int evaluateDesign(OptMethodBatch* batch, const int& design, const int&) override {
        double sum = 0;
        for (int i = 0; i < kVariables; ++i) {
            const double x = *batch->doubleValue(i, design);
            sum += x * x;
        }
        // Work whose result feeds the objective, so the compiler cannot drop it.
        double noise = 0;
        for (int k = 1; k <= kWorkPerDesign; ++k) noise += std::sin(k * 1e-3) * 1e-30;
        *batch->responseValue(0, design) = sum + noise;
        return 0;
    }
};

void BM_DifferentialEvolutionSlowObjective(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(kVariables, 0));
    for (int i = 0; i < kVariables; ++i)
        problem->setVariable(i, createOptMethodVarDoubleLowHigh(-5.0, 5.0));
    SlowSphere caller(threads);
    std::unique_ptr<OptMethodDifferentialEvolution> method(
        createOptMethodDifferentialEvolution(&caller, problem.get()));
    method->setRandomSeed(7);
    method->setPopulationSize(32);
    method->setMaximumNumberOfIterations(10);
    long evaluations = 0;
    for (auto _ : state) {
        method->run();
        evaluations += method->getNumberOfEvaluations();
    }
    state.counters["designs_per_s"] =
        benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DifferentialEvolutionSlowObjective)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
