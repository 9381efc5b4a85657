// The mixed-integer solver core: variable blocks, preparation checks, snapping, acceptance
// with its history pages and cycle check, and the message table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_files.h"
#include "methods/mip/mip_value_grid.h"
#include "mip_temp_dir.h"

using namespace varno;

namespace {

// Output truncation is switched on only for a non-relaxable grid whose step is exactly 1: grid(0,
// 4, 1, 2) gets it, grid(0, 1, 0.25, 0.3) does not.
MipVariable grid(double lo, double hi, double step, double start, bool relaxable = false) {
    MipVariable v;
    v.kind = MipVariableClass::kGrid;
    v.lower = lo;
    v.upper = hi;
    v.step = step;
    v.start = start;
    v.relaxable = relaxable;
    v.truncateOnOutput = !relaxable && step == 1.0;
    return v;
}
// The bounds are the first and last entries as given, without sorting. The unsorted set {2, 1, 3}
// therefore gets the bounds 2 and 3 and reaches the solver's own order check unchanged. An empty
// list gets 0 for both, because front() and back() need an element.
MipVariable list(std::vector<double> values, double start, bool relaxable = false) {
    MipVariable v;
    v.kind = MipVariableClass::kList;
    v.values = values;
    v.lower = values.empty() ? 0.0 : values.front();
    v.upper = values.empty() ? 0.0 : values.back();
    v.start = start;
    v.relaxable = relaxable;
    return v;
}
// A string variable is represented by its index: the values are 0 .. count - 1 and the start is an
// index as well. A start of -1 lies outside that range and stands for a string that is not in the
// list.
MipVariable strings(int count, double startIndex) {
    MipVariable v;
    v.kind = MipVariableClass::kString;
    for (int k = 0; k < count; ++k) v.values.push_back(k);
    v.lower = 0;
    v.upper = count - 1;
    v.start = startIndex;
    v.truncateOnOutput = true;
    return v;
}
// Only the bounds and the start are set; kind keeps the default of MipVariable, which the tests
// rely on to mean continuous.
MipVariable continuous(double lo, double hi, double start) {
    MipVariable v;
    v.lower = lo;
    v.upper = hi;
    v.start = start;
    return v;
}

// Parameters as the MIP method passes its defaults.
void defaults(SqpBasedMip& s) { s.setParameters(MipParameters()); }

class SqpBasedMipTest : public MipTempDirTest {};

TEST_F(SqpBasedMipTest, PositionsFollowTheSixBlocks) {
    // The six variables are given in nearly the reverse of the solver's block order, so that a
    // missing reordering shows up. The string, problem index 5, goes to position 0; the plain
    // list, index 4, to position 1; the continuous variable, index 0, to the last position 5.
    MipModel model;
    model.variables = {continuous(0, 1, 0.5),    grid(0, 4, 1, 2, true), grid(0, 4, 1, 2),
                       list({1, 2, 3}, 2, true), list({1, 2, 3}, 2),     strings(3, 1)};
    SqpBasedMip s;
    ASSERT_EQ(s.initialize(model), 0);
    // strings, lists, grids, relaxable lists, relaxable grids, continuous
    EXPECT_EQ(s.positionOf, (std::vector<int>{5, 4, 2, 3, 1, 0}));
    EXPECT_EQ(s.numberOfDiscrete, 5);
    EXPECT_EQ(s.numberOfRelaxable, 2);
    // Type 1 counts the variables with a value set (string, list, relaxable list), type 2 the two
    // grids. Together they make up the five discrete variables.
    EXPECT_EQ(s.numberOfType1, 3);
    EXPECT_EQ(s.numberOfRelaxableType1, 1);
    EXPECT_EQ(s.numberOfType2, 2);
    // Value sets are numbered in problem order.
    EXPECT_EQ(s.valueSetOf[3], 0);
    // valueSetOf is indexed by solver position, not by problem index. The relaxable list comes
    // first in the problem and sits at position 3, so it owns set 0; the plain list at position 1
    // owns set 1 and the string at position 0 owns set 2.
    EXPECT_EQ(s.valueSetOf[1], 1);
    EXPECT_EQ(s.valueSetOf[0], 2);
}

TEST_F(SqpBasedMipTest, NonRelaxableListStartMovesToTheNearerValueHalfWayUp) {
    // In {1, 2, 4} the middle of the upper interval is 3: a start of 2.4 goes down to 2, while 3.0
    // itself goes up to 4. This is the opposite of snapToAxis, which takes a half-way point of an
    // inner interval down. A start outside the list is left alone here, so that the preparation
    // can still reject it with 4010.
    struct Case {
        double start;
        bool relaxable;
        double expected;
    } cases[] = {{2.4, false, 2.0},
                 {3.0, false, 4.0},
                 {3.1, false, 4.0},
                 {3.0, true, 3.0},
                 {5.0, false, 5.0} /* outside the list: kept */};
    for (const Case& c : cases) {
        MipModel model;
        model.variables = {list({1, 2, 4}, c.start, c.relaxable)};
        SqpBasedMip s;
        ASSERT_EQ(s.initialize(model), 0);
        EXPECT_EQ(s.start[0], c.expected) << c.start;
    }
}

// initialize() accepts each of these models; the checks run in the first iterate(), which returns
// the code. That is why the loop asserts 0 from the one and compares the code of the other.
TEST_F(SqpBasedMipTest, PreparationChecksGiveTheirCodes) {
    struct Case {
        const char* name;
        std::vector<MipVariable> variables;
        int code;
        // Decides the fate of a relaxable variable that starts off its grid: the start 0.3 on a
        // step of 0.25 passes with relaxedStart and gives 5201 without it.
        bool relaxedStart = false;
    };
    // The cases bracket the grid tolerance. In doubles 0.3 / 0.1 is slightly below 3, so plain
    // truncation would lose the last grid value. 10000.3 - 10000 misses three steps of 0.1 by
    // about 7e-12 steps and must pass, whereas 10000.3000001 is 1e-6 steps off and must fail. A
    // step of zero has its own code 6001; a negative or NaN step gives 4012. The range -2e9 .. 2e9
    // has about 4e9 values, more than a 32-bit int can count.
    const Case cases[] = {
        {"single value set", {list({2.0}, 2.0), continuous(0, 1, 0)}, 4007},
        {"single string", {strings(1, 0)}, 4007},
        {"step zero", {grid(0, 1, 0.0, 0)}, 6001},
        {"lower equals upper", {grid(3, 3, 1, 3)}, 4012},
        {"off-grid start", {grid(0, 1, 0.25, 0.3)}, 4011},
        {"off-grid relaxable start passes", {grid(0, 1, 0.25, 0.3, true)}, 0, true},
        {"off-grid relaxable start without relaxation", {grid(0, 1, 0.25, 0.3, true)}, 5201},
        {"start above the grid", {grid(0, 1, 0.25, 1.5)}, 4011},
        {"string not in its list", {strings(3, -1)}, 4010},
        {"list start outside", {list({1, 2}, 3.0)}, 4010},
        {"continuous start outside", {continuous(0, 1, 2)}, 4013},
        {"decimal grid keeps its last value", {grid(0, 0.3, 0.1, 0.3)}, 0},
        // Far from zero, start - lower carries a rounding error larger than 1e-12 steps.
        {"on-grid start far from zero", {grid(10000, 20000, 0.1, 10000.3)}, 0},
        {"on-grid start farther from zero", {grid(-1e6, 1e6, 0.25, 123456.75)}, 0},
        {"off-grid start far from zero", {grid(10000, 20000, 0.1, 10000.35)}, 4011},
        {"start a millionth of a step off", {grid(10000, 20000, 0.1, 10000.3000001)}, 4011},
        {"unsorted set", {list({2, 1, 3}, 2)}, 4009},
        // More grid values than an int holds are not a grid of one value.
        {"integer range wider than the int range", {grid(-2e9, 2e9, 1, 0)}, 0},
        {"fine step", {grid(0, 1, 1e-10, 0)}, 0},
        // A start that is not a number is not feasible; bound comparisons alone let it pass.
        {"continuous start not a number", {continuous(0, 1, std::nan(""))}, 4013},
        {"relaxable start not a number", {grid(0, 1, 0.25, std::nan(""), true)}, 4011, true},
        {"list start not a number", {list({1, 2}, std::nan(""))}, 4010},
        {"step not a number", {grid(0, 1, std::nan(""), 0)}, 4012},
        {"negative step", {grid(0, 1, -0.25, 0)}, 4012},
    };
    for (const Case& c : cases) {
        MipModel model;
        model.variables = c.variables;
        SqpBasedMip s;
        ASSERT_EQ(s.initialize(model), 0);
        defaults(s);
        s.settings.relaxedStart = c.relaxedStart;
        const int code = s.iterate();
        EXPECT_EQ(code, c.code) << c.name;
        if (code != 0) {
            EXPECT_EQ(s.state(), c.code) << c.name;
            // A failed preparation is final: a further iterate() repeats the code and does not
            // start over.
            EXPECT_EQ(s.iterate(), c.code) << c.name << ": the solver stays failed";
        } else {
            EXPECT_EQ(s.request(), 1) << c.name;
        }
    }
}

TEST_F(SqpBasedMipTest, ModelNeedsNonRelaxableVariablesWithThreeValues) {
    struct Case {
        const char* name;
        std::vector<MipVariable> variables;
        // Expected value of the setting after the preparation: true where the requested quadratic
        // model cannot be used and the search falls back to neighbourhoods.
        bool neighbourhoodOnly;
    };
    // One discrete variable with too few values is enough to rule the model out: in the second
    // case the grid has five values, but the list has only two. grid(0, 2, 1, 1) holds 0, 1 and 2
    // and so just reaches the three values needed. Relaxable variables do not count, however many
    // values they have.
    const Case cases[] = {
        {"only relaxable discrete", {grid(0, 4, 1, 2, true), continuous(0, 1, 0)}, true},
        {"a variable of two values", {grid(0, 4, 1, 2), list({1, 2}, 1)}, true},
        {"three values each", {grid(0, 2, 1, 1), list({1, 2, 3}, 1)}, false},
        {"continuous only", {continuous(0, 1, 0)}, true},
    };
    for (const Case& c : cases) {
        MipModel model;
        model.variables = c.variables;
        SqpBasedMip s;
        ASSERT_EQ(s.initialize(model), 0);
        MipParameters withModel;
        // The model must be requested explicitly, so that a true neighbourhoodOnly in the result
        // comes from the solver's check of the variables.
        withModel.quadraticModel = true;
        s.setParameters(withModel);
        ASSERT_EQ(s.iterate(), 0) << c.name;
        EXPECT_EQ(s.settings.neighbourhoodOnly, c.neighbourhoodOnly) << c.name;
    }
}

TEST_F(SqpBasedMipTest, BestPointIsMissingBeforeThePreparation) {
    MipModel model;
    model.variables = {grid(0, 4, 1, 2), continuous(0, 1, 0.5)};
    SqpBasedMip s;
    ASSERT_EQ(s.initialize(model), 0);
    // The value -7 lies outside both variables' bounds, so an unchanged entry shows that the
    // failing call did not write to it.
    double out[2] = {-7, -7};
    EXPECT_EQ(s.getBestPoint(out), 1);
    EXPECT_EQ(out[0], -7);
    defaults(s);
    ASSERT_EQ(s.iterate(), 0);
    // After the preparation the start counts as the best point, although no response has been
    // stored yet.
    ASSERT_EQ(s.getBestPoint(out), 0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 0.5);
}

TEST(MipSnapping, SetsSnapHalfWayDownGridsUp) {
    // The intervals have the widths 1, 2 and 4, with the midpoints 1.5, 3 and 6, so each half-way
    // rule can be tested with an exactly representable number.
    const double set[] = {1.0, 2.0, 4.0, 8.0};
    DiscreteAxis listed;
    listed.listed = true;
    listed.values = set;
    listed.size = 4;
    DiscreteAxis grid;
    grid.lower = 0.0;
    grid.upper = 1.0;
    grid.step = 0.25;
    // Sets and grids differ in two ways that callers can notice. A midpoint goes down in a set,
    // except in its last interval, but up on a grid. Snapping up from the first value moves a set
    // on to its second value (1 to 2), while a grid stays at its lower bound (0 to 0). Points
    // outside either axis are pulled to the nearest end: 9 becomes 8, -0.3 becomes 0.
    struct Case {
        const DiscreteAxis* axis;
        double x;
        int direction;
        double expected;
    } cases[] = {
        {&listed, 1.5, kSnapNearest, 1.0},  // half-way: down
        {&listed, 3.0, kSnapNearest, 2.0},  // half-way: down
        {&listed, 6.0, kSnapNearest, 8.0},  // half-way in the last interval: up
        {&listed, 3.1, kSnapNearest, 4.0},  {&listed, 0.0, kSnapNearest, 1.0},
        {&listed, 9.0, kSnapNearest, 8.0},  {&listed, 3.0, kSnapDown, 2.0},
        {&listed, 3.0, kSnapUp, 4.0},       {&listed, 1.0, kSnapDown, 1.0},
        {&listed, 1.0, kSnapUp, 2.0},        // at the first value "up" is the second value
        {&grid, 0.125, kSnapNearest, 0.25},  // half-way: up
        {&grid, 0.6, kSnapNearest, 0.5},    {&grid, 0.6, kSnapDown, 0.5},
        {&grid, 0.6, kSnapUp, 0.75},        {&grid, 0.0, kSnapDown, 0.0},
        {&grid, 0.0, kSnapUp, 0.0},         {&grid, 1.4, kSnapNearest, 1.0},
        {&grid, -0.3, kSnapNearest, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snapToAxis(*c.axis, c.x, c.direction), c.expected)
            << (c.axis->listed ? "set " : "grid ") << c.x << " direction " << c.direction;
    }
    // A grid that is not a whole number of steps keeps its values inside the bound.
    DiscreteAxis uneven;
    // The values are 0, 0.3, 0.6 and 0.9: the bound 1.0 is no grid value, so a point above it must
    // end at 0.9. The comparison allows for rounding because 3 * 0.3 is not exactly 0.9 in
    // doubles.
    uneven.lower = 0.0;
    uneven.upper = 1.0;
    uneven.step = 0.3;
    EXPECT_EQ(uneven.count(), 4);
    EXPECT_DOUBLE_EQ(snapToAxis(uneven, 2.0, kSnapNearest), 0.9);
}

// A prepared solver of one integer variable with a wide range, to accept points directly.
class AcceptanceTest : public MipTempDirTest {
   protected:
    // The base SetUp comes first because the solver writes its files into the working directory.
    // The single iterate() completes the preparation, after which the tests call accept()
    // themselves and no response is ever evaluated.
    void SetUp() override {
        MipTempDirTest::SetUp();
        MipModel model;
        model.variables = {grid(0, 100000, 1, 0), continuous(-1, 1, 0)};
        model.constraints = {{0.5, -1}};
        ASSERT_EQ(solver.initialize(model), 0);
        defaults(solver);
        ASSERT_EQ(solver.iterate(), 0);
    }
    // Keeps the continuous value and the constraint fixed, so that calls differ only in the
    // discrete value and the objective. Returns the code of accept(): 0 for a new point, 4 for a
    // cycle.
    int acceptValue(double discrete, double f) {
        const double continuousValue = 0.25;
        const double c = 0.1;
        return solver.accept(&discrete, &continuousValue, f, &c);
    }
    // The model has one discrete variable, so a history row is a single double and the number of
    // rows is the file size divided by 8. A file that does not exist reads as empty and gives 0.
    static long historyRows() { return long(readFile(kHistoryFile).size() / sizeof(double)); }
    SqpBasedMip solver;
};

TEST_F(AcceptanceTest, FullPagesGoToTheHistoryFileAndTheCycleCheckReadsThemBack) {
    // Acceptance k holds the discrete value k; acceptedCount reaches k.
    for (int k = 0; k <= 200; ++k) {
        // The objective falls with every k, so each of the 201 calls is an improvement with a new
        // discrete value.
        ASSERT_EQ(acceptValue(k, 1000.0 - k), 0) << k;
        if (k < 200) {
            EXPECT_FALSE(exists(kHistoryFile)) << k;
        }
    }
    EXPECT_EQ(solver.acceptedCount, 200);
    EXPECT_FALSE(exists(kHistoryFile));
    // The next acceptance writes the full page (values 0 .. 199) before it stores its row.
    ASSERT_EQ(acceptValue(201, 700.0), 0);
    ASSERT_EQ(historyRows(), 200);
    const std::string bytes = readFile(kHistoryFile);
    double first, last;
    // The bytes are copied because a char buffer is neither guaranteed to be aligned for double
    // nor allowed to be read through a double pointer.
    std::memcpy(&first, bytes.data(), sizeof(double));
    std::memcpy(&last, bytes.data() + 199 * sizeof(double), sizeof(double));
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(last, 199.0);
    // Value 5 is only in the file now: meeting it again is a cycle.
    EXPECT_EQ(acceptValue(5, 600.0), 4);
}

TEST_F(AcceptanceTest, RepeatInMemoryIsACycleAndBestValuesAreKept) {
    ASSERT_EQ(acceptValue(10, 5.0), 0);
    // The first accepted point becomes the best one, and its response is stored in the user's
    // terms, not as the constraint value c that accept() receives.
    EXPECT_EQ(solver.bestObjective, 5.0);
    // Upper-bound constraint with bound 0.5: c = 0.5 - r, so r = 0.4.
    EXPECT_DOUBLE_EQ(solver.bestResponses[0], 0.4);
    // Positions are in solver order: the discrete variable is at 0, the continuous one at 1.
    EXPECT_EQ(solver.point[1], 0.25);
    ASSERT_EQ(acceptValue(11, 4.0), 0);
    ASSERT_EQ(acceptValue(12, 3.0), 0);
    // The objective 2.0 is better than all before, yet the call reports a cycle: a repeated
    // discrete value decides, not the objective. The match lies three acceptances back, so
    // comparing with the previous point alone would not find it.
    EXPECT_EQ(acceptValue(10, 2.0), 4);
    // Every acceptance before the cycle was reported.
    const std::string report = readFile(kIterateReportFile);
    // The third acceptance had the objective 3. Its entry can be read while the solver object
    // still exists, so the report does not wait for the solver's destruction.
    EXPECT_NE(report.find(" F= 3 "), std::string::npos);
}

TEST_F(AcceptanceTest, TerminationTests) {
    ASSERT_EQ(acceptValue(1, 10.0), 0);
    // Set by hand because these tests bypass the normal run; it is the reference for the relative
    // improvement.
    solver.firstObjective = 10.0;
    // The two limits are tested one after the other. The first acceptance is not counted, so the
    // limit of 2 is reached with the third. At that moment the relative improvement is only 0.45,
    // which leaves the count as the sole reason to stop.
    solver.settings.maximumNumberOfIterations = 2;
    solver.settings.relativeImprovement = 0.5;
    EXPECT_FALSE(solver.terminationReached());
    ASSERT_EQ(acceptValue(2, 6.0), 0);
    EXPECT_FALSE(solver.terminationReached());
    ASSERT_EQ(acceptValue(3, 5.5), 0);
    EXPECT_TRUE(solver.terminationReached());  // two improvements
    // A negative limit switches the count test off, so from here on only the relative improvement
    // can end the run.
    solver.settings.maximumNumberOfIterations = -1;
    EXPECT_FALSE(solver.terminationReached());  // (10 - 5.5) / 10 < 0.5
    ASSERT_EQ(acceptValue(4, 5.0), 0);
    EXPECT_TRUE(solver.terminationReached());  // exactly half
}

// The texts are compared character by character, including the line breaks inside them. A code
// without a message must give an empty string and not a null pointer, because EXPECT_STREQ treats
// the two as different.
TEST(MipMessages, TableTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {4001, "Internal Solver Error: Memory allocation fault!\n"},
        {5204, "Internal Solver Error: Memory allocation fault!\n"},
        {4007,
         "There are value sets containing none or only one value (if one: the\ndesign variable "
         "can be fixed in the original problem)!\n"},
        {4011, "There are initial values for design variables which are not feasible!\n"},
        {4015,
         "The provided number of relaxable type 2 design variables\nexceeds the total number of "
         "type 2 design variables\"!\n"},
        {4054, "Solver termination: Solver runs into an infinite loop!\n"},
        {4093, "Internal error: Error while writing iterate to buffer file!\n"},
        {5300, "No feasible initial values found!\n"},
        {5201, "Initial values are not feasible!\n"},
        {6001, "Stepped Varaibles may not have an increment 0!\n"},
        {10000, "Object construction from dump-file failed!\n"},
        {4025, ""},
        {4040, ""},
        {0, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(SqpBasedMip::messageFor(c.code), c.text) << c.code;
}

}  // namespace

namespace {

// A subproblem without free variables is one evaluation; the cache keeps its result for both
// kinds of judgement: a stencil (not judged) and a model step (judged) at the same point.
TEST_F(SqpBasedMipTest, CachedSingleEvaluationsAreJudgedAgain) {
    MipModel model;
    // The only variable is discrete and not relaxable. Once its value is held, nothing is left to
    // optimise, which is why the second argument of setUpRelaxed() can be null below.
    model.variables = {grid(0, 4, 1, 2)};
    model.constraints = {{1.0, 1}};  // response >= 1
    SqpBasedMip s;
    ASSERT_EQ(s.initialize(model), 0);
    defaults(s);
    ASSERT_EQ(s.iterate(), 0);
    ASSERT_EQ(s.request(), 1);

    const double held = 3.0;
    const double response = 0.0;  // violates the constraint
    // The last argument says whether the result is judged by its constraints. The first pass is
    // not judged: it waits for one evaluation and then counts as solved, although the response 0
    // misses the required 1.
    ASSERT_EQ(s.setUpRelaxed(&held, nullptr, false), 0);
    ASSERT_EQ(s.advanceSubproblem(), mip::SubproblemOutcome::kPending);
    ASSERT_EQ(s.requestedPoints(), 1);
    s.storeResponse(0, 7.0, &response);
    ASSERT_EQ(s.advanceSubproblem(), mip::SubproblemOutcome::kSolved);
    EXPECT_EQ(s.relaxedCache.size(), 1);

    // Judged, the same point fails, and no evaluation is asked for.
    ASSERT_EQ(s.setUpRelaxed(&held, nullptr, true), 0);
    // No storeResponse() precedes this call, so the verdict can only come from the stored result,
    // whose constraint value is 0 - 1 = -1.
    EXPECT_EQ(s.advanceSubproblem(), mip::SubproblemOutcome::kFailed);
    // Not judged, it is solved again from the cache, with its objective.
    ASSERT_EQ(s.setUpRelaxed(&held, nullptr, false), 0);
    EXPECT_EQ(s.advanceSubproblem(), mip::SubproblemOutcome::kSolved);
    EXPECT_EQ(s.subproblem.subproblemObjective, 7.0);
    // The cache still has one entry after three passes: both kinds of judgement share it, so the
    // verdict must be worked out on each use and not stored with the point.
    EXPECT_EQ(s.relaxedCache.size(), 1);
}

}  // namespace
