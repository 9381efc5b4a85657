// OptMethodMpiCaller in a program that never initialises MPI: it is the only rank.
#include <gtest/gtest.h>

#include <cmath>

#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "mpi/OptMethodMpiCaller.h"
#include "problem/OptOptimizationProblem.h"

namespace {

// Evaluates x * x + i for a real x and an integer i. With i from 0 to 3 the minimum is 0 at (0,
// 0), which the test can check. Each call touches only the entries of its own design, so calls on
// several threads don't share data.
class Square : public OptMethodMpiCaller {
   public:
    Square() : OptMethodMpiCaller(2, 0, 3) {}

   protected:
    int evaluateDesign(OptMethodBatch* batch, const int& d, const int&) override {
        const double x = *batch->doubleValue(0, d);
        *batch->responseValue(0, d) = x * x + *batch->intValue(1, d);
        return 0;
    }
};

TEST(MpiCallerAlone, DeclaresKindsByIndexAndRunsAsTheOnlyRank) {
    Square caller;
    EXPECT_EQ(caller.getRank(), 0);
    EXPECT_EQ(caller.getNumberOfRanks(), 1);
    EXPECT_EQ(caller.getNumberOfWorkers(), 0);
    EXPECT_EQ(caller.getNumberOfThreads(), 3);
    const struct {
        int variable, integerStatus, stringStatus;
    } cases[] = {{-1, 3, 3}, {2, 3, 3}, {1, 0, 0}};
    // With two variables, -1 and 2 lie just outside the valid indices and give 3. Variable 1 is
    // declared a string first and an integer last; the later declaration must hold, because
    // evaluateDesign reads it with intValue.
    for (const auto& c : cases) {
        EXPECT_EQ(caller.setStringVariable(c.variable), c.stringStatus) << c.variable;
        EXPECT_EQ(caller.setIntegerVariable(c.variable), c.integerStatus) << c.variable;
    }
    EXPECT_EQ(caller.serve(), 1);  // rank 0 never serves

    OptOptimizationProblem* problem = createOptimizationProblem(2, 0);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0));
    problem->setVariable(1, createOptMethodVarInt(0, 3, false));
    OptMethodDifferentialEvolution* method = createOptMethodDifferentialEvolution(&caller, problem);
    method->setRandomSeed(3);
    method->setMaximumNumberOfIterations(20);
    method->run();
    // The result is read before the method is deleted below.
    OptMethodBatch* best = method->getResult();
    // It evaluated every design itself: the run found the optimum at (0, 0).
    EXPECT_EQ(*best->intValue(1, 0), 0);
    EXPECT_LT(std::abs(*best->doubleValue(0, 0)), 0.1);
    // An index that is no design gives 0 seconds.
    EXPECT_EQ(caller.getEvaluationSeconds(-1), 0.0);
    delete method;
    delete problem;
}

}  // namespace
