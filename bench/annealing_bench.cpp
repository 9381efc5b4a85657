// The library's own cost per evaluation of simulated annealing on an objective that costs
// almost nothing (the sphere), so that what is measured is the method: building the trial,
// storing it into the batch, reducing the responses and the acceptance test. (That a run
// allocates nothing per evaluation is checked by tests/annealing/run_allocation_test.cpp.)
// When pagmo2 is installed its simulated_annealing runs on the same sphere with about the same
// number of evaluations, and BM_PeerObjectiveAlone times its callback alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "peer_sphere.h"
#include "problem/OptOptimizationProblem.h"

#ifdef VARNO_BENCH_WITH_PAGMO
#include <pagmo/algorithms/simulated_annealing.hpp>
#endif

namespace {

// Evaluations per benchmark iteration (at least; runs that converge early are repeated).
constexpr int kEvaluations = 200000;
constexpr int kSeed = 1;
// Convergence needs an objective that has not changed at all over four temperature levels.
constexpr double kConvergenceThreshold = 1e-300;

class SphereCaller : public OptMethodCaller {
   public:
    explicit SphereCaller(int n) : n(n) {}
    int evaluate(OptMethodBatch* batch) override {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double x = *batch->doubleValue(i, 0);
            sum += x * x;
        }
        *batch->responseValue(0, 0) = sum;
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }

   private:
    int n;
};

// The sphere in n variables on [-5, 5] with a method that has already run once, so that its
// batch exists.
struct SphereSetup {
    explicit SphereSetup(int n) : problem(createOptimizationProblem(n, 0)), caller(n) {
        for (int i = 0; i < n; ++i)
            problem->setVariable(i, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 3.0));
        method.reset(createOptMethodSimulatedAnnealing(&caller, problem.get()));
        method->setRandomSeed(kSeed);
        method->setMaximumOfEvaluations(kEvaluations);
        method->setAverageStoppingStepwidth(kConvergenceThreshold);
        method->run();
    }
    std::unique_ptr<OptOptimizationProblem> problem;
    SphereCaller caller;
    std::unique_ptr<OptMethodSimulatedAnnealing> method;
};

// Runs of up to kEvaluations evaluations, repeated until kEvaluations evaluations are done.
void BM_AnnealingSphere(benchmark::State& state) {
    SphereSetup setup(static_cast<int>(state.range(0)));
    long evaluations = 0;
    long runs = 0;
    for (auto _ : state) {
        for (long done = 0; done < kEvaluations; ++runs) {
            setup.method->setInitialTemperature(1.0);
            setup.method->run();
            done += setup.method->getNumberOfEvaluations();
        }
        evaluations += kEvaluations;
    }
    state.counters["per_evaluation"] =
        benchmark::Counter(static_cast<double>(evaluations),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_AnnealingSphere)->Arg(10)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The callback alone on the result batch of one design: the part of the figure above that is
// not the library's. Each call waits for the previous one's value, as in the walk (see
// peer::timeChainedObjectiveAlone).
void BM_SphereCallbackOnly(benchmark::State& state) {
    SphereSetup setup(static_cast<int>(state.range(0)));
    OptMethodBatch* batch = setup.method->getResult();
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.caller.evaluate(batch));
        *batch->doubleValue(0, 0) += 0.0 * *batch->responseValue(0, 0);
    }
    state.counters["per_evaluation"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SphereCallbackOnly)->Arg(10)->Arg(30)->Arg(100)->Arg(1000);

peer::Sphere peerSphere(int n) { return peer::Sphere{n, 0.0, -5.0, 5.0}; }

void BM_PeerObjectiveAlone(benchmark::State& state) {
    peer::timeChainedObjectiveAlone(state, peerSphere(int(state.range(0))));
}
BENCHMARK(BM_PeerObjectiveAlone)->Arg(10)->Arg(30)->Arg(100)->Arg(1000);

#ifdef VARNO_BENCH_WITH_PAGMO
// pagmo2's annealing evaluates n designs per bin (one move per coordinate), bins per range
// adjustment and adjustments per temperature: the bin size is chosen for kEvaluations in all.
constexpr double kPagmoStartTemperature = 10.0;
constexpr double kPagmoFinalTemperature = 1e-6;
constexpr unsigned kPagmoTemperatureSteps = 10;
constexpr unsigned kPagmoRangeAdjustments = 10;
constexpr unsigned kSeedPagmo = 1;

void BM_PagmoSimulatedAnnealing(benchmark::State& state) {
    const int n = int(state.range(0));
    const unsigned binSize =
        unsigned(kEvaluations / (int(kPagmoTemperatureSteps) * int(kPagmoRangeAdjustments) * n));
    peer::timePerEvaluation(state, [&] {
        return peer::pagmoRun(
            peerSphere(n),
            pagmo::simulated_annealing(kPagmoStartTemperature, kPagmoFinalTemperature,
                                       kPagmoTemperatureSteps, kPagmoRangeAdjustments, binSize, 1.0,
                                       kSeedPagmo),
            1u, kSeedPagmo);
    });
}
BENCHMARK(BM_PagmoSimulatedAnnealing)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

void BM_PagmoFitnessCall(benchmark::State& state) {
    peer::timePagmoFitnessCall(state, peerSphere(int(state.range(0))));
}
BENCHMARK(BM_PagmoFitnessCall)->Arg(10)->Arg(30)->Arg(100)->Arg(1000);
#endif

}  // namespace
