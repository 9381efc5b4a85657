/*
 * Pins the numbers returned by four scalar helpers: one keeps a region inside [-1, 1], one turns
 * the step between two centers into a limited move, one turns two successive moves into a size
 * factor, and one decides whether a new best value improves enough on a reference. The tests call
 * the helpers directly and share no state. Most expected values are worked by hand in tables; one
 * sweep over a parameter grid checks bounds instead.
 */
#include "methods/arm/arm_region.h"

#include <gtest/gtest.h>

namespace {

TEST(ArmRegion, CenterIsClampedSoTheRegionStaysInTheCube) {
    struct Case {
        double x, size, center;
    };
    const Case cases[] = {
        {0.95, 0.2, 0.9},    // region [0.8, 1.0]
        {-0.95, 0.2, -0.9},  // region [-1.0, -0.8]
        {0.3, 0.2, 0.3},     // inside: unchanged
        {1.0, 0.5, 0.75},
        {0.5, 2.0, 0.0},  // a window of 1 covers the whole range wherever the start is
        {-1.0, 2.0, 0.0},
    };
    for (const Case& c : cases) {
        const double center = varno::clampRegionCenter(c.x, c.size);
        EXPECT_NEAR(center, c.center, 1e-15) << c.x << " " << c.size;
        // For x = -0.95 and size 0.2 the center -0.9 puts the lower edge at -1.0; the slack of
        // 1e-15 absorbs rounding when half the size is subtracted.
        EXPECT_GE(center - c.size / 2, -1.0 - 1e-15);
        EXPECT_LE(center + c.size / 2, 1.0 + 1e-15);
    }
}

TEST(ArmRegion, MoveIsMeasuredInHalfRegionsAndLimited) {
    EXPECT_DOUBLE_EQ(varno::regionMove(0.0, 0.1, 0.2), 1.0);
    EXPECT_DOUBLE_EQ(varno::regionMove(0.0, -0.05, 0.2), -0.5);
    // The step of 0.5 is five half-regions of 0.1, so it is cut to 1; the step of -0.8 below is
    // eight and is cut to -1.
    EXPECT_DOUBLE_EQ(varno::regionMove(0.0, 0.5, 0.2), 1.0);
    EXPECT_DOUBLE_EQ(varno::regionMove(0.3, -0.5, 0.2), -1.0);
    EXPECT_DOUBLE_EQ(varno::regionMove(0.3, 0.3, 0.2), 0.0);
}

// The default factors: contraction 0.9, oscillation 0.6, panning 1.
TEST(ArmRegion, ShrinkFactorsOfTypicalMoves) {
    struct Case {
        const char* name;
        double previousMove, move, factor;
    };
    const Case cases[] = {
        {"still", 0.7, 0.0, 0.9},
        {"panning", 1.0, 1.0, 1.0},
        {"panningDown", -1.0, -1.0, 1.0},
        {"reversal", 1.0, -1.0, 0.6},
        {"firstMove", 0.0, 1.0, 0.8},  // no history: halfway between panning and oscillation
        {"halfMovesSameWay", 0.5, 0.5, 0.9},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(varno::regionShrinkFactor(c.previousMove, c.move, 0.9, 0.6, 1.0), c.factor,
                    1e-15)
            << c.name;
}

// Over the valid parameter ranges and all moves a region never grows.
TEST(ArmRegion, ShrinkFactorNeverExceedsOne) {
    for (double contraction : {0.5, 0.75, 0.999})
        for (double oscillation : {0.5, 0.6, 0.7})
            for (double panning : {0.01, 0.5, 1.0})
                for (int i = -10; i <= 10; ++i)
                    for (int k = -10; k <= 10; ++k) {
                        const double f = varno::regionShrinkFactor(i / 10.0, k / 10.0, contraction,
                                                                   oscillation, panning);
                        EXPECT_LE(f, 1.0 + 1e-15);
                        // A factor of zero would collapse the region to a point, so this bound is
                        // strict.
                        EXPECT_GT(f, 0.0);
                    }
}

TEST(ArmRegion, ImprovementTest) {
    struct Case {
        const char* name;
        double reference, best, required;
        bool sufficient;
    };
    // The gain is relative to the magnitude of the reference: 10 to 9.8 gives 0.2 / 10 = 0.02,
    // above 0.01. In the last case (4 - 3) / 4 is exactly 0.25, which shows that equality counts
    // as sufficient.
    const Case cases[] = {
        {"zeroReferenceNegativeBest", 0.0, -1e-9, 0.01, true},
        {"zeroReferenceZeroBest", 0.0, 0.0, 0.01, false},
        {"zeroReferencePositiveBest", 0.0, 1.0, 0.0, false},
        {"positiveEnough", 10.0, 9.8, 0.01, true},
        {"positiveTooLittle", 10.0, 9.95, 0.01, false},
        {"negativeEnough", -10.0, -10.2, 0.01, true},
        {"negativeTooLittle", -10.0, -10.05, 0.01, false},
        {"exactlyRequired", 4.0, 3.0, 0.25, true},
    };
    for (const Case& c : cases) {
        double improvement = -1.0;
        EXPECT_EQ(varno::improvementSufficient(c.reference, c.best, c.required, &improvement),
                  c.sufficient)
            << c.name;
    }
    double improvement = 0.0;
    varno::improvementSufficient(-10.0, -10.2, 0.01, &improvement);
    EXPECT_NEAR(improvement, 0.02, 1e-15);
}

}  // namespace
