/*
 * Pins the status codes and ownership rules of the optimization problem and the arithmetic of its
 * constraints. The problem tests fill slots step by step: setVariable and setConstraint answer for
 * one slot, checkProblem for the whole problem. The constraint tests compare scale, tolerance,
 * ratio and residual with expected numbers. The constraint tolerance is a library-wide setting
 * that a constraint takes over at creation, so a test that changes it must put 1e-7 back, because
 * other tests here rely on that value.
 */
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

// Both implement the public interface without being one of the library's own classes, so the
// problem refuses them, with 6 for a variable and 8 for a constraint. The tests keep them on the
// stack, which works because a refused object does not pass to the problem.
class ForeignVariable : public OptMethodVar {};
class ForeignConstraint : public OptMethodConstr {};

TEST(Problem, NegativeCountsGiveAnEmptyProblem) {
    // Negative counts act as zero, so even index 0 is out of range and gives 3. The refused
    // variable still belongs to the caller, hence the delete below. A problem without variables
    // fails its check with 4.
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
    // The index is checked before the pointer: a null at -1 or 2 gives 3, and the null's own code
    // 5 appears once the index is valid.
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
    // With both slots filled, the check passes on the variable's own code, here the 12 of the bad
    // start in slot 0.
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
    // The start 2.0 lies outside [0, 1], so both passes report 12 and still keep the variable. The
    // second pass hands in the pointers the problem already holds; the reads after the loop would
    // touch freed memory if that had destroyed them.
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
    // The scale is max(1, |bound|), so 1 for 0.5 and 250 for -250, and the tolerance is 1e-7 times
    // the scale. violationRatio divides the excess by the tolerance: 3e-7 over the bound gives 3,
    // while an excess no larger than the tolerance gives exactly 0.
    EXPECT_EQ(high->getScale(), 1.0);
    EXPECT_EQ(high->getTolerance(), 1e-7);
    EXPECT_EQ(high->violationRatio(0.5 + 1e-7), 0.0);
    EXPECT_NEAR(high->violationRatio(0.5 + 3e-7), 3.0, 1e-6);
    EXPECT_EQ(high->violationRatio(-10.0), 0.0);

    std::unique_ptr<OptMethodConstrImpl> low(
        static_cast<OptMethodConstrImpl*>(createOptMethodLowConstraint(-250.0)));
    EXPECT_EQ(low->getScale(), 250.0);
    // scaledViolation is signed and ignores the tolerance. For a lower bound it is (bound -
    // response) / scale: -260 gives 10 / 250 = 0.04, and -240, on the permitted side, gives -0.04.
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

// The equality constraint measures |r - value| with the scale and creation-time tolerance of
// the two inequalities. Each row creates its constraint under the row's library-wide tolerance.
TEST(Constraint, EqualityViolationAndTolerance) {
    struct Case {
        const char* name;
        double tolerance;  // library-wide, when the constraint is created
        double value;
        double response;
        double scale;
        double ratio;     // violationRatio
        double scaled;    // scaledViolation: |r - value| / scale
        double residual;  // scaledResidual: (r - value) / scale
    };
    // For the value -250 and the response -260 the difference is -10 and the tolerance 250 * 1e-7
    // = 2.5e-5, so the ratio is 10 / 2.5e-5 = 4e5 and the residual -10 / 250 = -0.04. In the last
    // row the tolerance is 10 * 1e-3 = 0.01 and the ratio 0.05 / 0.01 = 5.
    const Case cases[] = {
        {"exact", 1e-7, 2.0, 2.0, 2.0, 0.0, 0.0, 0.0},
        {"above by the tolerance", 1e-7, 0.0, 1e-7, 1.0, 0.0, 1e-7, 1e-7},
        {"below by the tolerance", 1e-7, 0.0, -1e-7, 1.0, 0.0, 1e-7, -1e-7},
        {"above by three tolerances", 1e-7, 0.5, 0.5 + 3e-7, 1.0, 3.0, 3e-7, 3e-7},
        {"below by three tolerances", 1e-7, 0.5, 0.5 - 3e-7, 1.0, 3.0, 3e-7, -3e-7},
        {"scaled by a large value", 1e-7, -250.0, -260.0, 250.0, 4e5, 0.04, -0.04},
        {"scaled from the other side", 1e-7, -250.0, -240.0, 250.0, 4e5, 0.04, 0.04},
        {"no tolerance: the plain excess", 0.0, 0.0, -0.25, 1.0, 0.25, 0.25, -0.25},
        {"no tolerance, exact", 0.0, 3.0, 3.0, 3.0, 0.0, 0.0, 0.0},
        {"looser tolerance", 1e-3, 10.0, 10.05, 10.0, 5.0, 5e-3, 5e-3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setConstraintTolerance(c.tolerance), 0) << c.name;
        std::unique_ptr<OptMethodConstrImpl> equal(
            static_cast<OptMethodConstrImpl*>(createOptMethodEqualConstraint(c.value)));
        // The default returns before the fatal null check below, so that an early exit there does
        // not carry the row's tolerance into later tests.
        ASSERT_EQ(setConstraintTolerance(1e-7), 0) << c.name;
        ASSERT_NE(equal, nullptr) << c.name;
        EXPECT_TRUE(equal->isEquality()) << c.name;
        EXPECT_EQ(equal->getScale(), c.scale) << c.name;
        EXPECT_DOUBLE_EQ(equal->getTolerance(), c.scale * c.tolerance) << c.name;
        // The allowed error grows with the expected ratio: 1e-6 for ratios up to 1, but 0.4 for
        // 4e5.
        EXPECT_NEAR(equal->violationRatio(c.response), c.ratio, 1e-6 * std::max(1.0, c.ratio))
            << c.name;
        EXPECT_NEAR(equal->scaledViolation(c.response), c.scaled, 1e-15) << c.name;
        EXPECT_NEAR(equal->scaledResidual(c.response), c.residual, 1e-15) << c.name;
    }
}

// The inequalities' residuals keep their sign convention: non-negative while they hold.
TEST(Constraint, InequalityResidualIsTheNegatedScaledViolation) {
    std::unique_ptr<OptMethodConstrImpl> low(
        static_cast<OptMethodConstrImpl*>(createOptMethodLowConstraint(-250.0)));
    std::unique_ptr<OptMethodConstrImpl> high(
        static_cast<OptMethodConstrImpl*>(createOptMethodHighConstraint(0.5)));
    // -240 lies 10 above its lower bound, giving 10 / 250 = 0.04; 1.5 exceeds its upper bound by 1
    // at scale 1, giving -1.
    EXPECT_DOUBLE_EQ(low->scaledResidual(-240.0), 0.04);
    EXPECT_DOUBLE_EQ(high->scaledResidual(1.5), -1.0);
    EXPECT_FALSE(low->isEquality());
}

// A bound that is not a finite number is refused by every constraint factory: no object,
// and a problem answers the null with 7.
TEST(Constraint, FactoriesRefuseNonFiniteValues) {
    using Factory = OptMethodConstr* (*)(const double&);
    const Factory factories[] = {createOptMethodLowConstraint, createOptMethodHighConstraint,
                                 createOptMethodEqualConstraint};
    const double refused[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    auto problem = makeProblem(1, 1);
    // A valid variable leaves the missing constraint as the one thing the final checkProblem can
    // report.
    ASSERT_EQ(problem->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0)), 0);
    for (Factory factory : factories) {
        for (double value : refused) {
            OptMethodConstr* constraint = factory(value);
            EXPECT_EQ(constraint, nullptr) << value;
            EXPECT_EQ(problem->setConstraint(0, constraint), 7) << value;
        }
        std::unique_ptr<OptMethodConstr> largest(factory(std::numeric_limits<double>::max()));
        EXPECT_NE(largest, nullptr);
    }
    EXPECT_EQ(problem->checkProblem(), 7);
}

}  // namespace
