// A run allocates its work arrays once at its start; the iterations themselves never allocate.
// This program replaces the global allocation functions to count every allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"

namespace {
// Counts calls, not live blocks: the deletes leave it alone. It is a plain long, so the counting
// relies on allocations from a single thread.
long allocations = 0;
}  // namespace

// The replacements pair malloc with free; the compiler cannot see that they belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++allocations;
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards without counting, so an array allocation adds one, not two.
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

// With the high bound 0 on the second response, designs are feasible from x = 0.5 upwards, so runs
// meet both feasible and infeasible trials.
class ConstrainedSphere : public OptMethodCaller {
   public:
    int evaluate(OptMethodBatch* batch) override {
        const double x = *batch->doubleValue(0, 0);
        const double y = *batch->doubleValue(1, 0);
        *batch->responseValue(0, 0) = x * x + y * y;
        *batch->responseValue(1, 0) = 0.5 - x;
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }
};

TEST(SimulatedAnnealingRun, AllocatesNothingPerEvaluation) {
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(2, 1));
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-3.0, 3.0));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-3.0, 3.0));
    problem->setConstraint(0, createOptMethodHighConstraint(0.0));
    ConstrainedSphere caller;
    std::unique_ptr<OptMethodSimulatedAnnealing> method(
        createOptMethodSimulatedAnnealing(&caller, problem.get()));
    method->setRandomSeed(8);
    // Keeps convergence from ending a run before its evaluation limit.
    method->setAverageStoppingStepwidth(1e-300);
    method->run();  // creates the batch

    long counts[2];
    // With 18 trials a level after the start design, 20 evaluations just reach level 2 and 4000
    // reach level 223.
    const int limits[2] = {20, 4000};
    for (int k = 0; k < 2; ++k) {
        method->setMaximumOfEvaluations(limits[k]);
        const long before = allocations;
        EXPECT_EQ(method->run(), 41);
        counts[k] = allocations - before;
        EXPECT_EQ(method->getNumberOfEvaluations(), limits[k]);
    }
    // Equal rather than zero, since allocations at the start of a run are allowed; one per
    // evaluation would make the counts differ by 3980.
    EXPECT_EQ(counts[0], counts[1]);
}

}  // namespace
