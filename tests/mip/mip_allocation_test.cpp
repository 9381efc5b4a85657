// Running out of memory at any allocation of a MIP run ends the run with a status: no exception
// leaves the library, and the method stays usable for the next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "methods/mip/OptMethodMIP.h"
#include "mip_temp_dir.h"
#include "mip_test_caller.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblem.h"
#include "support/failing_allocator.h"

using failing_allocator::allocationsUntilFailure;
using failing_allocator::failureHappened;

namespace {

// Sends standard output and standard error to /dev/null while it lives: the solver's engine
// reports its failed state-file writes there.
class Silence {
   public:
    Silence() {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = dup(1);
        err_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~Silence() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, 1);
        dup2(err_, 2);
        close(out_);
        close(err_);
    }

   private:
    int out_, err_;
};

class MipAllocationTest : public MipTempDirTest {};

TEST_F(MipAllocationTest, EveryFailedAllocationEndsTheRunWithAStatus) {
    // An integer, a relaxable list and a continuous variable under one constraint: a relaxed
    // start, rounding, subproblems with their caches and the neighbourhood search.
    OptOptimizationProblem* problem = createOptimizationProblem(3, 1);
    problem->setVariable(0, createOptMethodVarInt(0, 5, 0, false));
    double values[] = {1.0, 2.0, 3.0};
    problem->setVariable(1, createOptMethodVarDoubleList(3, values, 2.0, true));
    problem->setVariable(2, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 0.0));
    problem->setConstraint(0, createOptMethodHighConstraint(6.0));
    auto* impl = dynamic_cast<OptOptimizationProblemImpl*>(problem);
    MipTestCaller caller(impl, [](const MipDesign& x) {
        const double u = x[0] - 2.0, v = x[1] - 2.4, w = x[2] - 1.0;
        return MipResponses{u * u + v * v + w * w, x[0] + x[1] + x[2]};
    });
    OptMethodMIP* method = createOptMethodMIP(&caller, problem);

    // The first run creates the batch and finds the optimum (2, 2, 1) that every run given all
    // the memory it asks for must find again.
    ASSERT_EQ(method->run(), 80);
    const MipDesign expected = {2.0, 2.0, 1.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(caller.readValue(method->getResult(), i, 0), expected[i], 1e-4) << i;
    }

    constexpr long kMostAllocations = 20000;
    long failing = 1;
    for (; failing < kMostAllocations; ++failing) {
        int status = -1;
        bool escaped = false;
        {
            Silence quiet;
            failureHappened = false;
            allocationsUntilFailure = failing;
            try {
                status = method->run();
            } catch (...) {
                escaped = true;
            }
            allocationsUntilFailure = 0;
        }
        ASSERT_FALSE(escaped) << "allocation " << failing;
        if (!failureHappened) {
            EXPECT_EQ(status, 80);
            break;
        }
        EXPECT_TRUE(status == 80 || status == 81 || status == 82)
            << "allocation " << failing << ": status " << status;
    }
    ASSERT_LT(failing, kMostAllocations) << "the run never got through";
    ASSERT_GT(failing, 10);

    // The last run had every allocation it asked for and found the same point.
    OptMethodBatch* result = method->getResult();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(caller.readValue(result, i, 0), expected[i], 1e-4) << i;
    delete method;
    delete problem;
}

}  // namespace
