/*
 * Checks how a batch stores designs and converts them, on a small problem with one variable of
 * each kind. Designs are written as normalized coordinates from -1 to 1 and read back through the
 * integer, real and string columns, before and after resizes. The batch is given a pointer to the
 * method, which is itself built on the problem, so each test declares the fixture before the
 * batch.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/OptMethodBatchImpl.h"
#include "support/test_method.h"

namespace {

// The kind codes clients and recorded files know.
constexpr int kIntegerCode = 0;
constexpr int kRealCode = 1;
constexpr int kStringCode = 2;

// One integer, one real and one string variable; one constraint.
struct MixedProblem {
    MixedProblem() : problem(createOptimizationProblem(3, 1)), method(nullptr, problem.get()) {
        problem->setVariable(0, createOptMethodVarInt(-2, 5, false));
        problem->setVariable(1, createOptMethodVarDoubleLowHigh(-1.5, 4.0));
        // Writable static arrays, because the names are passed as char pointers and not as string
        // literals. The list is not alphabetical, yet the tests expect alpha at -1 and gamma at 1,
        // so coordinates follow the sorted names.
        static char b[] = "beta", a[] = "alpha", g[] = "gamma";
        char* names[] = {b, a, g};
        problem->setVariable(2, createOptMethodVarString(3, names));
        problem->setConstraint(0, createOptMethodLowConstraint(0.0));
    }
    // Must stay declared before method: members are built in declaration order, and the
    // initializer of method reads problem.get().
    std::unique_ptr<OptOptimizationProblem> problem;
    RecordingMethod method;
};

TEST(Batch, GrowsGeometricallyAndNeverShrinks) {
    MixedProblem p;
    OptMethodBatchImpl batch(&p.method, 3, 2);
    EXPECT_EQ(batch.getNumberOfDesigns(), 0);
    EXPECT_EQ(batch.getCapacity(), -1);
    // The capacities fit growth to the larger of the request and twice the old capacity: 7 after 5
    // gives 10, but 30 after 10 gives 30, since 20 would not do. Smaller requests, even 0, keep
    // the storage.
    const struct { int count, capacity; } steps[] = {{5, 5}, {3, 5}, {7, 10}, {30, 30}, {0, 30}};
    for (const auto& s : steps) {
        batch.resize(s.count);
        EXPECT_EQ(batch.getNumberOfDesigns(), s.count);
        EXPECT_EQ(batch.getCapacity(), s.capacity) << s.count;
    }
}

TEST(Batch, TypedColumnsKeepValuesAcrossGrowthAndStatusesReset) {
    MixedProblem p;
    OptMethodBatchImpl batch(&p.method, 3, 2);
    batch.resize(2);
    for (int d = 0; d < 2; ++d) {
        // Design 0 takes the upper end of every variable and design 1 the lower end.
        const double x = d == 0 ? 1.0 : -1.0;
        for (int v = 0; v < 3; ++v) batch.setNormalizedValue(v, d, x);
        *batch.responseValue(1, d) = 10.0 + d;
        *batch.responseStatus(1, d) = 1;
    }
    EXPECT_EQ(*batch.intValue(0, 0), 5);
    EXPECT_EQ(*batch.doubleValue(1, 0), 4.0);
    EXPECT_STREQ(batch.stringValue(2, 0), "gamma");
    char* before = batch.stringValue(2, 1);

    batch.resize(9);  // grows: old designs are copied into the new storage
    EXPECT_EQ(*batch.intValue(0, 0), 5);
    EXPECT_EQ(*batch.intValue(0, 1), -2);
    EXPECT_EQ(*batch.doubleValue(1, 1), -1.5);
    // Compares addresses, not text: growth must carry the string pointer over unchanged.
    EXPECT_EQ(batch.stringValue(2, 1), before);
    EXPECT_STREQ(before, "alpha");
    EXPECT_EQ(*batch.responseValue(1, 1), 11.0);
    // Values survive the resize but statuses do not: the 1 written above for designs 0 and 1 must
    // be cleared too.
    for (int d = 0; d < 9; ++d) EXPECT_EQ(*batch.responseStatus(1, d), 0);
    EXPECT_EQ(batch.responseValue2(1, 1), batch.responseValue(1, 1));
    EXPECT_EQ(batch.responseStatus2(0, 3), batch.responseStatus(0, 3));
}

// The problem may change between runs while a method keeps its batch: a replaced variable,
// also one of another kind, is the one later designs are converted with.
TEST(Batch, FollowsVariablesReplacedOnTheProblem) {
    MixedProblem p;
    OptMethodBatchImpl batch(&p.method, 3, 2);
    batch.resize(2);
    for (int v = 0; v < 3; ++v) batch.setNormalizedValue(v, 0, 1.0);

    static char x[] = "x", y[] = "y";
    char* names[] = {y, x};
    // The coordinate 0.9 lies at (0.9 + 1) / 2 = 0.95 of a range, so 10 to 20 gives 19.5. Variable
    // 1 is replaced twice, first by an integer and then by a real again.
    const struct {
        int variable;
        OptMethodVar* replacement;
        int designs;  // a resize that grows the batch or one that does not
        int kindCode;
        double intOrReal;    // value at the normalized coordinate 0.9
        const char* string;  // for the string variable
    } cases[] = {
        {0, createOptMethodVarDoubleLowHigh(10.0, 20.0), 1, kRealCode, 19.5, nullptr},
        {1, createOptMethodVarInt(7, 9, false), 40, kIntegerCode, 9, nullptr},
        {2, createOptMethodVarString(2, names), 1, kStringCode, 0, "y"},
        {1, createOptMethodVarDoubleStepped(0.0, 1.0, 0.25, false), 3, kRealCode, 1.0, nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(p.problem->setVariable(c.variable, c.replacement), 0);
        // The capacity is 2 at first, so only the request for 40 grows the batch.
        batch.resize(c.designs);
        ASSERT_EQ(batch.getVariableKind(c.variable), c.kindCode) << c.variable;
        ASSERT_EQ(p.method.getVariableKind(c.variable), c.kindCode) << c.variable;
        batch.setNormalizedValue(c.variable, 0, 0.9);
        if (c.kindCode == kIntegerCode)
            EXPECT_EQ(*batch.intValue(c.variable, 0), c.intOrReal);
        else if (c.kindCode == kRealCode)
            EXPECT_EQ(*batch.doubleValue(c.variable, 0), c.intOrReal);
        else
            EXPECT_STREQ(batch.stringValue(c.variable, 0), c.string);
    }
}

}  // namespace
