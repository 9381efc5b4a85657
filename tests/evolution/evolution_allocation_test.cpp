// Counts heap allocations to show that an iteration of either method allocates nothing: a run
// of many iterations allocates exactly as often as a run of two.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "evolution_fixture.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"

namespace {
long long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace evolution_test;

// Allocations of one run of `iterations` iterations, on a method that has run once already
// (so its batch exists), with a callback that allocates nothing itself.
template <typename Method>
long long allocationsOfRun(Method* method, int iterations) {
    method->setMaximumNumberOfIterations(iterations);
    const long long before = allocations;
    method->run();
    return allocations - before;
}

class QuietSphere : public OptMethodCaller {
   public:
    int evaluate(OptMethodBatch* batch) override {
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            double f = 0.0;
            for (int i = 0; i < 5; ++i) f += *batch->doubleValue(i, d) * *batch->doubleValue(i, d);
            *batch->responseValue(0, d) = f;
        }
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }
};

TEST(EvolutionAllocation, IterationsAllocateNothing) {
    auto problem = cubeProblem(5, 0);
    QuietSphere caller;
    std::unique_ptr<OptMethodDifferentialEvolution> de(
        createOptMethodDifferentialEvolution(&caller, problem.get()));
    std::unique_ptr<OptMethodSelfAdaptiveEvolution> sa(
        createOptMethodSelfAdaptiveEvolution(&caller, problem.get()));
    de->setRandomSeed(1);
    de->setStoppingStepwidth(1e-300);
    sa->setRandomSeed(1);
    sa->setAverageStoppingStepwidth(1e-300);
    for (int strategy : {0, 1}) {
        sa->setStrategy(strategy);
        allocationsOfRun(sa.get(), 2);
        EXPECT_EQ(allocationsOfRun(sa.get(), 40), allocationsOfRun(sa.get(), 2));
    }
    EXPECT_GT(allocationsOfRun(de.get(), 2), 0);  // the run's own arrays are counted
    EXPECT_EQ(allocationsOfRun(de.get(), 40), allocationsOfRun(de.get(), 2));
}

}  // namespace
