// Declares the library's public classes from their documented shape only, never including a
// library header, and uses them through the shared library.
#include <gtest/gtest.h>

class OptMethodVar {
public:
    virtual ~OptMethodVar() {}
};
class OptMethodVarInt : public OptMethodVar {};
class OptMethodVarDouble : public OptMethodVar {};
class OptMethodVarDoubleLowHigh : public OptMethodVarDouble {};
class OptMethodVarDoubleStepped : public OptMethodVarDoubleLowHigh {};
class OptMethodVarDoubleList : public OptMethodVarDouble {};
class OptMethodVarString : public OptMethodVar {};
class OptMethodConstr {
public:
    virtual ~OptMethodConstr() {}
};
class OptOptimizationProblem {
public:
    virtual ~OptOptimizationProblem() {}
    virtual int setVariable(const int& index, OptMethodVar* variable) = 0;
    virtual int setConstraint(const int& index, OptMethodConstr* constraint) = 0;
};

OptOptimizationProblem* createOptimizationProblem(const int& numberOfVariables,
                                                  const int& numberOfConstraints);
OptMethodVarInt* createOptMethodVarInt(const int& low, const int& high, const bool& relaxable);
OptMethodVarInt* createOptMethodVarInt(const int& low, const int& high, const int& start,
                                       const bool& relaxable);
OptMethodVarDoubleLowHigh* createOptMethodVarDoubleLowHigh(const double& low,
                                                           const double& high);
OptMethodVarDoubleLowHigh* createOptMethodVarDoubleLowHigh(const double& low, const double& high,
                                                           const double& start);
OptMethodVarDoubleStepped* createOptMethodVarDoubleStepped(const double& low, const double& high,
                                                           const double& step,
                                                           const bool& relaxable);
OptMethodVarDoubleStepped* createOptMethodVarDoubleStepped(const double& low, const double& high,
                                                           const double& step,
                                                           const double& start,
                                                           const bool& relaxable);
OptMethodVarDoubleList* createOptMethodVarDoubleList(const int& count, double* values,
                                                     const bool& relaxable);
OptMethodVarDoubleList* createOptMethodVarDoubleList(const int& count, double* values,
                                                     const double& start, const bool& relaxable);
OptMethodVarString* createOptMethodVarString(const int& count, char** values);
OptMethodVarString* createOptMethodVarString(const int& count, char** values, char* start);
OptMethodConstr* createOptMethodLowConstraint(const double& value);
OptMethodConstr* createOptMethodHighConstraint(const double& value);
int setConstraintTolerance(const double& tolerance);

namespace {

TEST(ClientFromInterface, BuildsAProblemOfEveryKind) {
    OptOptimizationProblem* problem = createOptimizationProblem(7, 2);
    ASSERT_NE(problem, nullptr);
    double values[] = {3.0, 1.0, 2.0};
    char a[] = "a", b[] = "b";
    char* names[] = {b, a};
    EXPECT_EQ(problem->setVariable(0, createOptMethodVarInt(0, 5, false)), 0);
    EXPECT_EQ(problem->setVariable(1, createOptMethodVarInt(0, 5, 9, true)), 12);
    EXPECT_EQ(problem->setVariable(1, createOptMethodVarDoubleLowHigh(0.0, 1.0)), 0);
    EXPECT_EQ(problem->setVariable(2, createOptMethodVarDoubleLowHigh(0.0, 1.0, 0.5)), 0);
    EXPECT_EQ(problem->setVariable(3, createOptMethodVarDoubleStepped(0.0, 1.0, 2.0, false)), 13);
    EXPECT_EQ(problem->setVariable(3, createOptMethodVarDoubleStepped(0, 1, 0.5, 0.5, true)), 0);
    EXPECT_EQ(problem->setVariable(4, createOptMethodVarDoubleList(3, values, false)), 0);
    EXPECT_EQ(problem->setVariable(5, createOptMethodVarDoubleList(3, values, 2.0, true)), 0);
    EXPECT_EQ(problem->setVariable(6, createOptMethodVarString(2, names, a)), 0);
    EXPECT_EQ(problem->setVariable(6, createOptMethodVarString(2, names)), 0);
    EXPECT_EQ(problem->setConstraint(0, createOptMethodLowConstraint(1.0)), 0);
    EXPECT_EQ(problem->setConstraint(1, createOptMethodHighConstraint(2.0)), 0);
    EXPECT_EQ(problem->setConstraint(2, nullptr), 3);
    // An object of a class the library does not know is refused through the run-time type test.
    OptMethodConstr foreign;
    EXPECT_EQ(problem->setConstraint(0, &foreign), 8);
    EXPECT_EQ(setConstraintTolerance(-1.0), 2);
    delete problem;
}

}  // namespace
