// Library overhead per evaluation of the two evolutionary methods on a trivially cheap
// objective (the sphere), for growing numbers of variables. Every run makes at least 200,000
// evaluations; the counter ns_per_eval is the wall time of a whole run divided by the designs
// it handed to the callback, so it includes the callback's own n subtractions, multiply-adds
// and accessor calls. BM_SphereCallbackOnly times that callback alone on a full batch; the
// difference is the library's share. When pagmo2 and NLopt are installed, their differential
// evolution (de, sade) and evolution strategy (ESCH) run on the same sphere with the same
// number of evaluations, and BM_PeerObjectiveAlone times their callback alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/OptMethodBatch.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/OptMethodCaller.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "peer_sphere.h"
#include "problem/OptOptimizationProblem.h"

#ifdef VARNO_BENCH_WITH_PAGMO
#include <pagmo/algorithms/de.hpp>
#include <pagmo/algorithms/sade.hpp>
#endif

namespace {

constexpr int kMinimumEvaluations = 200000;
constexpr int kSeed = 12345;
constexpr int kLargeDimension = 1000;
constexpr int kLargeDimensionIterations = 3;
// Small enough that neither method stops on its step before the iteration limit.
constexpr double kNeverConverge = 1e-300;
// The optimum lies off the origin: converging onto 0 would drive coordinates, differences and
// squares into subnormal numbers, whose arithmetic is many times slower and would be measured
// instead of the library.
constexpr double kCentre = 1.2345;

class SphereCaller : public OptMethodCaller {
   public:
    explicit SphereCaller(int n) : n(n) {}
    int evaluate(OptMethodBatch* batch) override {
        const int designs = batch->getNumberOfDesigns();
        for (int d = 0; d < designs; ++d) {
            double f = 0.0;
            for (int i = 0; i < n; ++i) {
                const double x = *batch->doubleValue(i, d) - kCentre;
                f += x * x;
            }
            *batch->responseValue(0, d) = f;
        }
        evaluations += designs;
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }
    int n;
    long long evaluations = 0;
};

constexpr double kLow = -5.0;
constexpr double kHigh = 5.0;

std::unique_ptr<OptOptimizationProblem> sphereProblem(int n) {
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(n, 0));
    for (int i = 0; i < n; ++i)
        problem->setVariable(i, createOptMethodVarDoubleLowHigh(kLow, kHigh, 1.0));
    return problem;
}

// Iterations of a population of `size` designs that give at least kMinimumEvaluations.
int iterationsFor(int size) { return (kMinimumEvaluations + size - 1) / size + 1; }

// Differential evolution's iterations: at n = 1000 nearly every trial of the spread-out early
// population leaves the cube and is rebuilt the full NP times (NP n draws per trial), so three
// iterations are timed there.
int deIterationsFor(int n) {
    return n >= kLargeDimension ? kLargeDimensionIterations : iterationsFor(5 * n);
}

peer::Sphere peerSphere(int n) { return peer::Sphere{n, kCentre, kLow, kHigh}; }

void report(benchmark::State& state, const SphereCaller& caller) {
    state.counters["evals_per_run"] =
        benchmark::Counter(double(caller.evaluations) / double(state.iterations()));
    state.counters["ns_per_eval"] =
        benchmark::Counter(double(caller.evaluations) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DifferentialEvolutionSphere(benchmark::State& state) {
    const int n = int(state.range(0));
    auto problem = sphereProblem(n);
    SphereCaller caller(n);
    std::unique_ptr<OptMethodDifferentialEvolution> method(
        createOptMethodDifferentialEvolution(&caller, problem.get()));
    const int NP = 5 * n;
    method->setRandomSeed(kSeed);
    method->setPopulationSize(NP);
    method->setStoppingStepwidth(kNeverConverge);
    method->setMaximumNumberOfIterations(deIterationsFor(n));
    for (auto _ : state) benchmark::DoNotOptimize(method->run());
    report(state, caller);
}

void selfAdaptiveEvolution(benchmark::State& state, int strategy) {
    const int n = int(state.range(0));
    auto problem = sphereProblem(n);
    SphereCaller caller(n);
    std::unique_ptr<OptMethodSelfAdaptiveEvolution> method(
        createOptMethodSelfAdaptiveEvolution(&caller, problem.get()));
    const int lambda = 5 * n;  // the defaults: lambda 5 n, mu = rho = n
    method->setRandomSeed(kSeed);
    method->setStrategy(strategy);
    method->setAverageStoppingStepwidth(kNeverConverge);
    method->setMaximumNumberOfIterations(iterationsFor(lambda));
    for (auto _ : state) benchmark::DoNotOptimize(method->run());
    report(state, caller);
}

void BM_SelfAdaptiveCommaSphere(benchmark::State& s) { selfAdaptiveEvolution(s, 0); }
void BM_SelfAdaptivePlusSphere(benchmark::State& s) { selfAdaptiveEvolution(s, 1); }

// The callback alone on a batch of 5 n designs, for subtracting its share.
void BM_SphereCallbackOnly(benchmark::State& state) {
    const int n = int(state.range(0));
    auto problem = sphereProblem(n);
    SphereCaller caller(n);
    std::unique_ptr<OptMethodDifferentialEvolution> method(
        createOptMethodDifferentialEvolution(&caller, problem.get()));
    method->setMaximumNumberOfIterations(1);
    method->run();
    OptMethodBatchImpl* batch = static_cast<OptMethodBatchImpl*>(method->getResult());
    batch->resize(5 * n);
    caller.evaluations = 0;
    for (auto _ : state) benchmark::DoNotOptimize(caller.evaluate(batch));
    state.counters["ns_per_eval"] =
        benchmark::Counter(double(caller.evaluations) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The peers, each run as one benchmark iteration; the same evaluation count as the methods
// above (pagmo2 counts the initial population as generation 0).
constexpr double kPeerWeightingFactor = 0.7;   // F of our defaults
constexpr double kPeerCrossover = 0.85;        // CR of our defaults
constexpr unsigned kPagmoBestOneBinomial = 6;  // pagmo2 de variant best/1/bin, as ours
constexpr unsigned kPagmoSadeAdaptation = 1;   // jDE self-adaptation
constexpr double kPeerNoTolerance = 0.0;       // stopping tests off

void BM_PeerObjectiveAlone(benchmark::State& state) {
    peer::timeObjectiveAlone(state, peerSphere(int(state.range(0))));
}

#ifdef VARNO_BENCH_WITH_PAGMO
void BM_PagmoDe(benchmark::State& state) {
    const int n = int(state.range(0));
    const unsigned generations = unsigned(deIterationsFor(n) - 1);
    peer::timePerEvaluation(state, [&] {
        return peer::pagmoRun(
            peerSphere(n),
            pagmo::de(generations, kPeerWeightingFactor, kPeerCrossover, kPagmoBestOneBinomial,
                      kPeerNoTolerance, kPeerNoTolerance, kSeed),
            unsigned(5 * n), kSeed);
    });
}

void BM_PagmoSade(benchmark::State& state) {
    const int n = int(state.range(0));
    const unsigned generations = unsigned(deIterationsFor(n) - 1);
    peer::timePerEvaluation(state, [&] {
        return peer::pagmoRun(peerSphere(n),
                              pagmo::sade(generations, kPagmoBestOneBinomial, kPagmoSadeAdaptation,
                                          kPeerNoTolerance, kPeerNoTolerance, false, kSeed),
                              unsigned(5 * n), kSeed);
    });
}

void BM_PagmoFitnessCall(benchmark::State& state) {
    peer::timePagmoFitnessCall(state, peerSphere(int(state.range(0))));
}
BENCHMARK(BM_PagmoDe)->Arg(10)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagmoSade)->Arg(10)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagmoFitnessCall)->Arg(10)->Arg(30)->Arg(100)->Arg(1000);
#endif

#ifdef VARNO_BENCH_WITH_NLOPT
void BM_NloptEsch(benchmark::State& state) {
    const int n = int(state.range(0));
    const int evaluations = 5 * n * iterationsFor(5 * n);
    peer::timePerEvaluation(
        state, [&] { return peer::nloptRun(peerSphere(n), NLOPT_GN_ESCH, evaluations, kSeed); });
}
BENCHMARK(BM_NloptEsch)->Arg(10)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_PeerObjectiveAlone)->Arg(10)->Arg(30)->Arg(100)->Arg(1000);
BENCHMARK(BM_DifferentialEvolutionSphere)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfAdaptiveCommaSphere)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfAdaptivePlusSphere)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphereCallbackOnly)->Arg(10)->Arg(30)->Arg(100)->Arg(1000);
