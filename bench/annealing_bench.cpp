// The library's own cost per evaluation of simulated annealing on an objective that costs
// almost nothing (the sphere), so that what is measured is the method: building the trial,
// storing it into the batch, reducing the responses and the acceptance test.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "problem/OptOptimizationProblem.h"

namespace {

// Counts every allocation of the program, to show that a run allocates only at its start.
std::atomic<long> allocations{0};

}  // namespace

// The replacements pair malloc with free; the compiler cannot see that they belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Evaluations per benchmark iteration (at least; runs that converge early are repeated).
constexpr int kEvaluations = 100000;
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

std::unique_ptr<OptOptimizationProblem> sphereProblem(int n) {
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(n, 0));
    for (int i = 0; i < n; ++i)
        problem->setVariable(i, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 3.0));
    return problem;
}


// Runs of up to kEvaluations evaluations, repeated until kEvaluations evaluations are done.
void BM_AnnealingSphere(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto problem = sphereProblem(n);
    SphereCaller caller(n);
    std::unique_ptr<OptMethodSimulatedAnnealing> method(
        createOptMethodSimulatedAnnealing(&caller, problem.get()));
    method->setRandomSeed(kSeed);
    method->setMaximumOfEvaluations(kEvaluations);
    method->setAverageStoppingStepwidth(kConvergenceThreshold);
    method->run();  // the first run creates the batch, which the later runs reuse

    long evaluations = 0;
    long runs = 0;
    long allocationsInRuns = 0;
    for (auto _ : state) {
        for (long done = 0; done < kEvaluations;) {
            method->setInitialTemperature(1.0);
            const long before = allocations.load();
            method->run();
            allocationsInRuns += allocations.load() - before;
            ++runs;
            done += method->getNumberOfEvaluations();
        }
        evaluations += kEvaluations;
    }
    state.counters["per_evaluation"] = benchmark::Counter(
        static_cast<double>(evaluations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_run"] =
        static_cast<double>(allocationsInRuns) / (runs > 0 ? runs : 1);
    state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_AnnealingSphere)->Arg(10)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The callback alone on a batch of one design: the part of the figure above that is not the
// library's.
void BM_SphereCallbackOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto problem = sphereProblem(n);
    SphereCaller caller(n);
    std::unique_ptr<OptMethodSimulatedAnnealing> method(
        createOptMethodSimulatedAnnealing(&caller, problem.get()));
    method->setMaximumOfEvaluations(1);
    method->run();
    OptMethodBatch* batch = method->getResult();
    for (auto _ : state) benchmark::DoNotOptimize(caller.evaluate(batch));
    state.counters["per_evaluation"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SphereCallbackOnly)->Arg(10)->Arg(30)->Arg(100)->Arg(1000);

}  // namespace
