#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "problem/OptOptimizationProblemImpl.h"

namespace {

std::unique_ptr<OptOptimizationProblemImpl> makeProblem(int n, int m) {
    return std::unique_ptr<OptOptimizationProblemImpl>(
        static_cast<OptOptimizationProblemImpl*>(createOptimizationProblem(n, m)));
}

class ForeignVariable : public OptMethodVar {};
class ForeignConstraint : public OptMethodConstr {};

TEST(Problem, NegativeCountsGiveAnEmptyProblem) {
    auto problem = makeProblem(-3, -1);
    EXPECT_EQ(problem->getNumberOfVariables(), 0);
    EXPECT_EQ(problem->getNumberOfConstraints(), 0);
    OptMethodVar* variable = createOptMethodVarDoubleLowHigh(0.0, 1.0);
    EXPECT_EQ(problem->setVariable(0, variable), 3);
    delete variable;
    EXPECT_EQ(problem->checkProblem(), 4);
}

TEST(Problem, SetVariableChecksInOrderAndKeepsInvalidVariables) {
    auto problem = makeProblem(2, 0);
    EXPECT_EQ(problem->setVariable(-1, nullptr), 3);
    EXPECT_EQ(problem->setVariable(2, nullptr), 3);
    EXPECT_EQ(problem->setVariable(0, nullptr), 5);
    ForeignVariable foreign;
    EXPECT_EQ(problem->setVariable(0, &foreign), 6);
    EXPECT_EQ(problem->getVariable(0), nullptr);

    EXPECT_EQ(problem->checkProblem(), 5);
    // An out-of-range start is reported yet installed and owned by the problem.
    EXPECT_EQ(problem->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0, 2.0)), 12);
    ASSERT_NE(problem->getVariable(0), nullptr);
    EXPECT_EQ(problem->setVariable(1, createOptMethodVarInt(0, 3, false)), 0);
    EXPECT_EQ(problem->checkProblem(), 12);
    // Replacing it destroys the old variable (sanitizer builds catch a leak or double free).
    EXPECT_EQ(problem->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0)), 0);
    EXPECT_EQ(problem->checkProblem(), 0);
    EXPECT_EQ(problem->getVariable(2), nullptr);
    EXPECT_EQ(problem->getVariable(-1), nullptr);
}

TEST(Problem, ConstraintsMustAllBeInstalled) {
    auto problem = makeProblem(1, 2);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0));
    EXPECT_EQ(problem->setConstraint(2, nullptr), 3);
    EXPECT_EQ(problem->setConstraint(0, nullptr), 7);
    ForeignConstraint foreign;
    EXPECT_EQ(problem->setConstraint(0, &foreign), 8);
    EXPECT_EQ(problem->setConstraint(0, createOptMethodLowConstraint(1.0)), 0);
    EXPECT_EQ(problem->checkProblem(), 7);
    EXPECT_EQ(problem->setConstraint(1, createOptMethodHighConstraint(1.0)), 0);
    EXPECT_EQ(problem->setConstraint(1, createOptMethodHighConstraint(2.0)), 0);
    EXPECT_EQ(problem->checkProblem(), 0);
    EXPECT_EQ(problem->getConstraint(1)->getValue(), 2.0);
}

// Installing the object that already sits at an index again keeps it: destroying the old
// object first would leave the index holding a destroyed one.
TEST(Problem, ReinstallingAtTheSameIndexKeepsTheObject) {
    auto problem = makeProblem(1, 1);
    OptMethodVar* variable = createOptMethodVarDoubleLowHigh(0.0, 1.0, 2.0);
    OptMethodConstr* constraint = createOptMethodLowConstraint(3.0);
    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_EQ(problem->setVariable(0, variable), 12);
        EXPECT_EQ(problem->setConstraint(0, constraint), 0);
    }
    EXPECT_EQ(problem->checkProblem(), 12);
    EXPECT_EQ(problem->getConstraint(0)->getValue(), 3.0);
}

TEST(Constraint, ToleranceScaleAndViolationMeasures) {
    std::unique_ptr<OptMethodConstrImpl> high(
        static_cast<OptMethodConstrImpl*>(createOptMethodHighConstraint(0.5)));
    EXPECT_EQ(high->getScale(), 1.0);
    EXPECT_EQ(high->getTolerance(), 1e-7);
    EXPECT_EQ(high->violationRatio(0.5 + 1e-7), 0.0);
    EXPECT_NEAR(high->violationRatio(0.5 + 3e-7), 3.0, 1e-6);
    EXPECT_EQ(high->violationRatio(-10.0), 0.0);

    std::unique_ptr<OptMethodConstrImpl> low(
        static_cast<OptMethodConstrImpl*>(createOptMethodLowConstraint(-250.0)));
    EXPECT_EQ(low->getScale(), 250.0);
    EXPECT_DOUBLE_EQ(low->scaledViolation(-260.0), 0.04);
    EXPECT_DOUBLE_EQ(low->scaledViolation(-240.0), -0.04);
    EXPECT_NEAR(low->getTolerance(), 250e-7, 1e-20);
}

TEST(Constraint, ToleranceIsFixedAtCreation) {
    std::unique_ptr<OptMethodConstrImpl> before(
        static_cast<OptMethodConstrImpl*>(createOptMethodHighConstraint(0.0)));
    EXPECT_EQ(setConstraintTolerance(-1e-9), 2);
    EXPECT_EQ(setConstraintTolerance(std::numeric_limits<double>::quiet_NaN()), 2);
    EXPECT_EQ(setConstraintTolerance(0.0), 0);
    std::unique_ptr<OptMethodConstrImpl> after(
        static_cast<OptMethodConstrImpl*>(createOptMethodHighConstraint(0.0)));
    EXPECT_EQ(setConstraintTolerance(1e-7), 0);

    EXPECT_EQ(before->getTolerance(), 1e-7);
    EXPECT_EQ(after->getTolerance(), 0.0);
    // With no tolerance the ratio is the plain excess.
    EXPECT_EQ(after->violationRatio(0.25), 0.25);
    EXPECT_EQ(after->violationRatio(0.0), 0.0);
}

}  // namespace
