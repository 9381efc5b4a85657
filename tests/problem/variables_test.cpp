/*
 * Checks how design variables translate between their own values and a normalized coordinate in
 * [-1, 1], and which code checkVariable gives for a bad definition. Integer and string variables
 * split the interval into equal cells, one per value: fromNormalized picks the cell, and
 * getNormalizedStart returns the centre of the start's cell, so the two undo each other. Variables
 * created as relaxable real ones map proportionally instead. The factories hand out interfaces,
 * which the tests turn into owned implementation objects before calling these methods.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "problem/OptMethodVarImpl.h"

namespace {

// Goes through the common base OptMethodVar because the factories return different interface
// types. The dynamic_cast gives null if the factory built another class than Impl. The result owns
// the variable.
template <typename Impl, typename Interface>
std::unique_ptr<Impl> impl(Interface* variable) {
    return std::unique_ptr<Impl>(dynamic_cast<Impl*>(static_cast<OptMethodVar*>(variable)));
}

TEST(IntegerVariable, DefaultStartAndCellMapping) {
    auto v = impl<OptMethodVarIntImpl>(createOptMethodVarInt(1, 4, false));
    // The default start is (low + high) / 2 truncated towards zero: 5 / 2 gives 2, and -3 / 2
    // gives -1, not -2. Four values make cells 0.5 wide, so 2 owns [-0.5, 0) with its centre at
    // -0.25.
    EXPECT_EQ(v->getStart(), 2);
    EXPECT_DOUBLE_EQ(v->getNormalizedStart(), -0.25);
    EXPECT_EQ(v->fromNormalized(-0.25), 2);
    EXPECT_EQ(impl<OptMethodVarIntImpl>(createOptMethodVarInt(-3, 0, false))->getStart(), -1);

    auto w = impl<OptMethodVarIntImpl>(createOptMethodVarInt(0, 9, false));
    // Ten values make cells 0.2 wide. A coordinate on a border belongs to the upper cell, so 0.0
    // gives 5, and -0.81 and -0.79 fall on either side of the border at -0.8. The end point 1.0
    // would index an eleventh cell and is held at the last value.
    const struct {
        double x;
        int value;
    } cases[] = {{-1.0, 0}, {0.99, 9}, {1.0, 9}, {0.0, 5}, {-0.81, 0}, {-0.79, 1}};
    for (const auto& c : cases) EXPECT_EQ(w->fromNormalized(c.x), c.value) << c.x;
}

TEST(IntegerVariable, StartRoundTripsThroughItsCell) {
    for (int start = -4; start <= 7; ++start) {
        auto v = impl<OptMethodVarIntImpl>(createOptMethodVarInt(-4, 7, start, true));
        EXPECT_EQ(v->fromNormalized(v->getNormalizedStart()), start);
    }
}

// Ranges whose width does not fit in 32 bits still split [-1, 1] into equal cells.
TEST(IntegerVariable, WideRangesMapWithoutOverflow) {
    constexpr int kMax = 2147483647;
    const struct {
        int low, high;
        int defaultStart;
        double normalizedStart;  // of the default start
        double x;                // a coordinate and the value of its cell
        // The third row has 2^31 cells. Its start has index 2^30 - 1, whose centre is -1 + (2^31 -
        // 1) / 2^31 = -1 / 2^31. In the last row, with 2^32 cells, 0.25 gives index 0.625 * 2^32 =
        // 2684354560, and adding the low bound -2^31 leaves 536870912.
        int value;
    } cases[] = {
        {-2000000000, 2000000000, 0, 0.0, 0.5, 1000000000},
        {-2000000000, 2000000000, 0, 0.0, -0.5, -1000000000},
        {0, kMax, kMax / 2, -1.0 / 2147483648.0, 0.999999999, 2147483646},
        {-kMax - 1, kMax, 0, 1.0 / 4294967296.0, 0.25, 536870912},
    };
    for (const auto& c : cases) {
        auto v = impl<OptMethodVarIntImpl>(createOptMethodVarInt(c.low, c.high, false));
        EXPECT_EQ(v->getStart(), c.defaultStart) << c.low << " " << c.high;
        EXPECT_EQ(v->checkVariable(), 0);
        EXPECT_DOUBLE_EQ(v->getNormalizedStart(), c.normalizedStart) << c.low << " " << c.high;
        EXPECT_EQ(v->fromNormalized(v->getNormalizedStart()), c.defaultStart);
        EXPECT_EQ(v->fromNormalized(c.x), c.value) << c.low << " " << c.high << " " << c.x;
        EXPECT_EQ(v->fromNormalized(-1.0), c.low);
        EXPECT_EQ(v->fromNormalized(1.0), c.high);
    }
}

TEST(Variables, CheckCodes) {
    struct Case {
        const char* name;
        OptMethodVar* variable;
        int code;
    };
    double repeated[] = {1, 2, 2};
    double empty[] = {0};
    char a[] = "a";
    char* twice[] = {a, a};
    // Code 11 stands for bounds not in ascending order, 12 for a start out of range, 13 for a bad
    // step, 14 for no values and 15 for a repeated value. Bounds are judged before the step. NaN
    // compares false with everything, so a check must fail on it rather than let it through.
    const Case cases[] = {
        {"int low == high", createOptMethodVarInt(2, 2, false), 11},
        {"int start above", createOptMethodVarInt(0, 3, 4, false), 12},
        {"int valid", createOptMethodVarInt(0, 3, 3, false), 0},
        {"real low == high", createOptMethodVarDoubleLowHigh(1.0, 1.0), 11},
        {"real start below", createOptMethodVarDoubleLowHigh(0.0, 1.0, -0.1), 12},
        {"stepped too wide", createOptMethodVarDoubleStepped(0.0, 1.0, 1.5, false), 13},
        {"stepped bounds first", createOptMethodVarDoubleStepped(1.0, 0.0, 1.5, false), 11},
        {"stepped valid", createOptMethodVarDoubleStepped(0.0, 1.0, 0.25, false), 0},
        {"real NaN bound", createOptMethodVarDoubleLowHigh(std::nan(""), 1.0, 0.5), 11},
        {"real NaN start", createOptMethodVarDoubleLowHigh(0.0, 1.0, std::nan("")), 12},
        {"stepped NaN step", createOptMethodVarDoubleStepped(0.0, 1.0, std::nan(""), false), 13},
        {"list repeat", createOptMethodVarDoubleList(3, repeated, false), 15},
        {"list empty", createOptMethodVarDoubleList(0, empty, false), 14},
        {"list without values", createOptMethodVarDoubleList(3, nullptr, 1.0, false), 14},
        {"string empty", createOptMethodVarString(0, nullptr), 14},
        {"string repeat", createOptMethodVarString(2, twice), 15},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OptMethodVarImpl> v(dynamic_cast<OptMethodVarImpl*>(c.variable));
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->checkVariable(), c.code) << c.name;
    }
}

TEST(SteppedVariable, MapsOntoTheGridUnlessRelaxable) {
    auto v =
        impl<OptMethodVarDoubleSteppedImpl>(createOptMethodVarDoubleStepped(0.0, 1.0, 0.25, false));
    EXPECT_EQ(v->getDoubleKind(), DoubleKind::Stepped);
    EXPECT_EQ(v->getStart(), 0.5);
    EXPECT_EQ(v->fromNormalized(0.0), 0.5);
    // The proportional point of 0.9 is 0.95, which is not on the grid 0, 0.25, ..., 1 and becomes
    // 1.0; the relaxable variable below returns the 0.95 itself.
    EXPECT_EQ(v->fromNormalized(0.9), 1.0);
    EXPECT_EQ(v->fromNormalized(1.0), 1.0);
    EXPECT_EQ(v->fromNormalized(-1.0), 0.0);
    auto relaxed =
        impl<OptMethodVarDoubleSteppedImpl>(createOptMethodVarDoubleStepped(0.0, 1.0, 0.25, true));
    EXPECT_DOUBLE_EQ(relaxed->fromNormalized(0.9), 0.95);
}

// A grid of more than 2^31 cells is reachable over its whole range: the value of a coordinate
// lies within one step of the proportional point low + (high - low) (x + 1) / 2.
TEST(SteppedVariable, FineGridsReachTheirWholeRange) {
    // These grids have about 1e10 steps. An index capped at 2^31 - 1 would stop the first one near
    // 0.215, far short of the 0.95 that x = 0.9 asks for.
    const struct {
        double low, high, step;
    } grids[] = {{0.0, 1.0, 1e-10}, {0.0, 1e6, 1e-4}, {-5e5, 5e5, 1e-4}};
    for (const auto& g : grids) {
        auto v = impl<OptMethodVarDoubleSteppedImpl>(
            createOptMethodVarDoubleStepped(g.low, g.high, g.step, false));
        for (double x : {-0.5, 0.2, 0.9, 0.999999}) {
            const double proportional = g.low + (g.high - g.low) * (x + 1) / 2;
            EXPECT_NEAR(v->fromNormalized(x), proportional, g.step * 1.5)
                << g.low << " " << g.high << " " << g.step << " at " << x;
        }
    }
}

// A coordinate that is not a number, or lies outside [-1, 1], still maps to a value of the
// variable and is never converted to an integer as it is.
TEST(Variables, NaNAndStrayCoordinatesMapInsideTheRange) {
    auto integer = impl<OptMethodVarIntImpl>(createOptMethodVarInt(-3, 9, false));
    auto wide = impl<OptMethodVarIntImpl>(createOptMethodVarInt(-2147483647, 2147483647, false));
    auto stepped =
        impl<OptMethodVarDoubleSteppedImpl>(createOptMethodVarDoubleStepped(1.0, 2.0, 0.25, false));
    // Converting NaN or 1e300 to an integer type is undefined in C++, so the mapping has to limit
    // the coordinate first. NaN ends at the low bound, and values beyond either end at that end.
    for (double x : {std::nan(""), 3.0, -7.5, 1e300, -1e300}) {
        const int k = integer->fromNormalized(x);
        EXPECT_TRUE(k >= -3 && k <= 9) << x << " gives " << k;
        const int w = wide->fromNormalized(x);
        EXPECT_TRUE(w >= -2147483647 && w <= 2147483647) << x;
        EXPECT_FALSE(std::isnan(stepped->fromNormalized(x))) << x;
    }
    EXPECT_EQ(integer->fromNormalized(std::nan("")), -3);
    EXPECT_EQ(integer->fromNormalized(3.0), 9);
    // Just below 1 the product may round up to the number of cells: still the last value.
    EXPECT_EQ(wide->fromNormalized(std::nextafter(1.0, 0.0)), 2147483647);
}

TEST(SteppedVariable, StepZeroMapsToTheLowerBoundWithoutOverflow) {
    // It passes its own check (the mixed-integer method reports it); the mapping must stay
    // defined although the range holds infinitely many steps.
    auto v =
        impl<OptMethodVarDoubleSteppedImpl>(createOptMethodVarDoubleStepped(0.5, 2.0, 0.0, false));
    // A zero step passes with 0, unlike the NaN step in CheckCodes, which gives 13.
    EXPECT_EQ(v->checkVariable(), 0);
    for (double x : {-0.5, 0.0, 0.7}) EXPECT_EQ(v->fromNormalized(x), 0.5) << x;
}

TEST(ListVariable, SortedNearestEntryOrContinuous) {
    double values[] = {3, 1, 2};
    auto v = impl<OptMethodVarDoubleListImpl>(createOptMethodVarDoubleList(3, values, false));
    ASSERT_EQ(v->getCount(), 3);
    EXPECT_EQ(v->getValues()[0], 1);
    EXPECT_EQ(v->getValues()[2], 3);
    EXPECT_EQ(values[0], 3);  // the caller's array is copied, not sorted in place
    // The coordinate is first mapped proportionally onto [1, 3], here to 2.1, and then moved to
    // the nearest entry. The relaxable list keeps the proportional value, and its start 2.5 need
    // not be an entry.
    EXPECT_EQ(v->fromNormalized(0.1), 2.0);
    EXPECT_EQ(v->fromNormalized(0.5), 2.0);  // 2.5 is a tie: the smaller value wins
    auto relaxed =
        impl<OptMethodVarDoubleListImpl>(createOptMethodVarDoubleList(3, values, 2.5, true));
    EXPECT_DOUBLE_EQ(relaxed->fromNormalized(0.1), 2.1);
    EXPECT_DOUBLE_EQ(relaxed->getNormalizedStart(), 0.5);
}

TEST(StringVariable, SortedCopiesAndCells) {
    char b[] = "b", a[] = "a", c[] = "c";
    char* values[] = {b, a, c};
    auto v = impl<OptMethodVarStringImpl>(createOptMethodVarString(3, values));
    EXPECT_STREQ(v->getStart(), "a");
    // The default start is the first string after sorting, "a"; three cells of width 2/3 put its
    // centre at -1 + 1/3.
    EXPECT_DOUBLE_EQ(v->getNormalizedStart(), -2.0 / 3);
    EXPECT_STREQ(v->fromNormalized(1.0), "c");
    EXPECT_STREQ(v->fromNormalized(-1.0), "a");
    EXPECT_STREQ(v->fromNormalized(0.0), "b");
    EXPECT_NE(v->fromNormalized(0.0), b);  // the variable's own copy

    char missing[] = "zz";
    auto other = impl<OptMethodVarStringImpl>(createOptMethodVarString(3, values, missing));
    // A start that is not among the values counts as index -1, so its centre is -1 + (2 * -1 + 1)
    // / 3 = -4/3, outside the normalized range.
    EXPECT_DOUBLE_EQ(other->getNormalizedStart(), -1.0 / 3 - 1);
    auto nullStart = impl<OptMethodVarStringImpl>(createOptMethodVarString(3, values, nullptr));
    // A null start still yields a readable string, whereas a variable without values has a null
    // start.
    EXPECT_STREQ(nullStart->getStart(), "");
    auto none = impl<OptMethodVarStringImpl>(createOptMethodVarString(0, values));
    EXPECT_EQ(none->getStart(), nullptr);
}

}  // namespace
