// No allocation failure leaves a run: whichever allocation of a run fails, and also when the
// callback itself runs out of memory, the run ends with 84 "Memory allocation failure" (or
// normally, where the method can do without), holds nothing afterwards and runs normally again.
// This program replaces the global allocation functions to fail a chosen allocation and to count
// the blocks alive.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/arm/OptMethodARM.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "support/failing_allocator.h"
#include "support/test_method.h"

namespace {

using failing_allocator::allocationsUntilFailure;
using failing_allocator::failureHappened;
using failing_allocator::liveBlocks;

constexpr int kMemoryAllocationFailure = 84;
// A sweep that reaches this many allocations stops; every method's small run needs fewer.
constexpr long kLongestSweep = 20000;

// Sphere in two variables with one constraint; optionally throws std::bad_alloc at a chosen
// evaluation, as a callback that cannot allocate would.
class Sphere : public OptMethodCaller {
   public:
    int throwAtEvaluation = 0;
    int evaluations = 0;
    int evaluate(OptMethodBatch* batch) override {
        if (++evaluations == throwAtEvaluation) throw std::bad_alloc();
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            const double x = *batch->doubleValue(0, d), y = *batch->doubleValue(1, d);
            *batch->responseValue(0, d) = x * x + y * y;
            *batch->responseValue(1, d) = x - 0.5;
        }
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }
};

struct MethodCase {
    const char* name;
    int normalEnd;  // the status of an undisturbed run
    std::function<OptBaseMethod*(OptMethodCaller*, OptOptimizationProblem*)> create;
};

const MethodCase kMethods[] = {
    {"differential evolution", 23,
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         auto* m = createOptMethodDifferentialEvolution(c, p);
         m->setRandomSeed(3);
         m->setMaximumNumberOfIterations(3);
         return m;
     }},
    {"self-adaptive evolution", 33,
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         auto* m = createOptMethodSelfAdaptiveEvolution(c, p);
         m->setRandomSeed(3);
         m->setMaximumNumberOfIterations(3);
         return m;
     }},
    {"simulated annealing", 41,
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         auto* m = createOptMethodSimulatedAnnealing(c, p);
         m->setRandomSeed(3);
         m->setMaximumOfEvaluations(30);
         return m;
     }},
    {"ARM", 73,
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         auto* m = createOptMethodARM(c, p);
         m->setRandomSeed(3);
         m->setMaximumNumberOfIterations(2);
         return m;
     }},
    {"NLPQL", 52,
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodNLPQL(c, p);
     }},
};

OptOptimizationProblem* sphereProblem(int n) {
    OptOptimizationProblem* problem = createOptimizationProblem(n, 1);
    for (int i = 0; i < n; ++i)
        problem->setVariable(i, createOptMethodVarDoubleLowHigh(-1.0, 1.0, 0.8));
    problem->setConstraint(0, createOptMethodHighConstraint(0.0));
    return problem;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(RunAllocationFailure, EveryFailingAllocationEndsTheRunWith84AndLeaksNothing) {
    for (const MethodCase& m : kMethods) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<OptOptimizationProblem> problem(sphereProblem(2));
        Sphere caller;
        long failedRuns = 0;
        bool completed = false;
        for (long k = 1; k <= kLongestSweep && !completed; ++k) {
            const long liveBefore = liveBlocks;
            OptBaseMethod* method = m.create(&caller, problem.get());
            ASSERT_NE(method, nullptr);
            FILE* log = std::tmpfile();
            method->setLogFile(log);
            failureHappened = false;
            allocationsUntilFailure = k;
            const int status = method->run();
            allocationsUntilFailure = 0;
            if (failureHappened) {
                // An allocation whose failure the method can absorb (a nothrow factory whose
                // null it handles) lets the run end normally; any other ends it with 84.
                if (status == kMemoryAllocationFailure) {
                    ++failedRuns;
                    EXPECT_TRUE(endsWith(readStream(log), ": Memory allocation failure\n"));
                } else {
                    EXPECT_EQ(status, m.normalEnd) << "allocation " << k;
                }
                // The method is usable again at once.
                EXPECT_EQ(method->run(), m.normalEnd) << "allocation " << k;
            } else {
                EXPECT_EQ(status, m.normalEnd);
                completed = true;
            }
            delete method;
            std::fclose(log);
            ASSERT_EQ(liveBlocks, liveBefore) << "allocation " << k << " leaves blocks behind";
        }
        EXPECT_TRUE(completed) << "no undisturbed run within " << kLongestSweep << " allocations";
        EXPECT_GT(failedRuns, 0);
    }
}

TEST(RunAllocationFailure, CallbackOutOfMemoryEndsTheRunWith84) {
    for (const MethodCase& m : kMethods) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<OptOptimizationProblem> problem(sphereProblem(2));
        Sphere caller;
        caller.throwAtEvaluation = 2;
        std::unique_ptr<OptBaseMethod> method(m.create(&caller, problem.get()));
        EXPECT_EQ(method->run(), kMemoryAllocationFailure);
        EXPECT_EQ(method->getResult(), nullptr);
    }
}

// Sizes the validators accept whose element counts leave the int range the arrays are indexed
// by end the run with 84 before anything of that size is allocated.
TEST(RunAllocationFailure, SizesBeyondTheIntRangeEndWith84) {
    const struct {
        const char* name;
        int variables;
        std::function<OptBaseMethod*(OptMethodCaller*, OptOptimizationProblem*)> create;
    } cases[] = {
        {"lambda + mu of self-adaptive evolution", 2,
         [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
             auto* m = createOptMethodSelfAdaptiveEvolution(c, p);
             m->setPopulationSize(2147483647);
             m->setNumberOfParents(2);
             m->setSexuality(2);
             return m;
         }},
        {"work arrays of NLPQL", 50000,
         [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
             return createOptMethodNLPQL(c, p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OptOptimizationProblem> problem(sphereProblem(c.variables));
        Sphere caller;
        std::unique_ptr<OptBaseMethod> method(c.create(&caller, problem.get()));
        ASSERT_EQ(method->check(), 0);
        EXPECT_EQ(method->run(), kMemoryAllocationFailure);
        EXPECT_EQ(caller.evaluations, 0);
    }
}

// A population the validator accepts but memory cannot hold ends the run with 84, in a child
// process whose address space is limited so that the allocation fails on any machine.
// AddressSanitizer reserves more address space than the limit allows, so the sanitizer build
// leaves this case out.
#if !defined(__SANITIZE_ADDRESS__)
TEST(RunAllocationFailure, PopulationBeyondMemoryEndsWith84) {
    constexpr rlim_t kAddressSpace = rlim_t(1) << 30;
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
        OptOptimizationProblem* problem = sphereProblem(2);
        Sphere caller;
        OptMethodDifferentialEvolution* method =
            createOptMethodDifferentialEvolution(&caller, problem);
        const int set = method->setPopulationSize(300000000);
        _exit(set != 0 || method->check() != 0 ? 1 : method->run());
    }
    int wait = 0;
    ASSERT_EQ(waitpid(child, &wait, 0), child);
    ASSERT_TRUE(WIFEXITED(wait)) << "the run did not end by itself";
    EXPECT_EQ(WEXITSTATUS(wait), kMemoryAllocationFailure);
}
#endif

}  // namespace
