// The MIP method through the library's public interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "methods/mip/OptMethodMIP.h"
#include "methods/mip/OptMethodMIPImpl.h"
#include "mip_temp_dir.h"
#include "mip_test_caller.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblem.h"

namespace {

class MipMethodTest : public MipTempDirTest {
protected:
    void TearDown() override {
        delete method;
        delete caller;
        delete problem;
        MipTempDirTest::TearDown();
    }
    void make(int n, int m) {
        problem = dynamic_cast<OptOptimizationProblemImpl*>(createOptimizationProblem(n, m));
    }
    void start(MipFunction f) {
        caller = new MipTestCaller(problem, std::move(f));
        method = createOptMethodMIP(caller, problem);
    }
    // Reads the result design as doubles.
    MipDesign result() {
        OptMethodBatch* batch = method->getResult();
        MipDesign x(problem->getNumberOfVariables());
        for (size_t i = 0; i < x.size(); ++i) x[i] = caller->readValue(batch, int(i), 0);
        return x;
    }

    OptOptimizationProblemImpl* problem = nullptr;
    MipTestCaller* caller = nullptr;
    OptMethodMIP* method = nullptr;
};

TEST_F(MipMethodTest, ContinuousOnlyProblemEndsAfterOneSubproblemAndOneMoreEvaluation) {
    make(2, 0);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 3.0));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 3.0));
    start([](const MipDesign& x) {
        return MipResponses{(x[0] - 1) * (x[0] - 1) + (x[1] + 2) * (x[1] + 2)};
    });
    method->setMaximumNumberOfSqpIterations(50);
    ASSERT_EQ(method->run(), 80);
    const MipDesign x = result();
    EXPECT_NEAR(x[0], 1.0, 1e-3);
    EXPECT_NEAR(x[1], -2.0, 1e-3);
    // The last batch is the single evaluation of the final point.
    EXPECT_EQ(caller->designs.back(), x);
    EXPECT_EQ(method->getNumberOfIterations(), caller->batches);
}

TEST_F(MipMethodTest, IntegerAndContinuous) {
    make(2, 0);
    problem->setVariable(0, createOptMethodVarInt(0, 5, 0, false));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 0.0));
    start([](const MipDesign& x) {
        return MipResponses{(x[0] - 2.6) * (x[0] - 2.6) + (x[1] - 1) * (x[1] - 1)};
    });
    ASSERT_EQ(method->run(), 80);
    const MipDesign x = result();
    EXPECT_EQ(x[0], 3.0);
    EXPECT_NEAR(x[1], 1.0, 1e-3);
}

}  // namespace
