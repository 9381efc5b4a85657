// The prepared Metropolis test must answer exactly as the test itself, for every difference,
// draw and temperature, and must answer ahead for nearly all of them.
#include "methods/annealing/metropolis_acceptance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using varno::MetropolisAcceptance;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A draw of 48 bits, as the generator gives them.
double draw48() {
    return std::ldexp(static_cast<double>(lrand48()) * 131072.0 + lrand48() % 131072, -48);
}

// Every check: the prepared answer equals the exact one, for a difference split into
// current - f in two ways (f = 0, and a current design of its own).
void expectSameAnswer(const MetropolisAcceptance& test,
                      double difference,
                      double temperature,
                      double u) {
    EXPECT_EQ(test.accepts(difference, 0.0, temperature, u),
              MetropolisAcceptance::exactlyAccepts(difference, 0.0, temperature, u))
        << "difference " << difference << " temperature " << temperature << " u " << u;
    const double current = 3.5;
    const double f = current - difference;
    EXPECT_EQ(test.accepts(current, f, temperature, u),
              MetropolisAcceptance::exactlyAccepts(current, f, temperature, u));
}

TEST(MetropolisAcceptance, AnswersAsTheTestNearAndFarFromItsBoundary) {
    srand48(20261225);
    int decidedAhead = 0;
    int farCases = 0;
    for (int k = 0; k < 20000; ++k) {
        // Temperatures from 1e-6 to 1e6, draws over the whole range.
        const double temperature = std::pow(10.0, 12.0 * drand48() - 6.0);
        const double u = draw48();
        MetropolisAcceptance test;
        test.prepare(u, temperature);
        const double boundary = temperature * std::log(u);
        // Exactly on the boundary and its neighbours: the exact test decides.
        double neighbour = boundary;
        for (int step = 0; step < 3; ++step) neighbour = std::nextafter(neighbour, kInf);
        for (double d = std::nextafter(std::nextafter(boundary, -kInf), -kInf); d <= neighbour;
             d = std::nextafter(d, kInf)) {
            EXPECT_FALSE(test.decidesAhead(d));
            expectSameAnswer(test, d, temperature, u);
        }
        // Relative distances from 1e-16 to 1: near ones go to the exact test, far ones are
        // answered ahead.
        const double relative = std::pow(10.0, -16.0 * drand48());
        for (double sign : {-1.0, 1.0}) {
            const double d = boundary + sign * relative * (std::fabs(boundary) + temperature);
            expectSameAnswer(test, d, temperature, u);
            if (relative > 1e-8) {
                ++farCases;
                if (test.decidesAhead(d)) ++decidedAhead;
            }
        }
    }
    EXPECT_GT(farCases, 10000);
    EXPECT_EQ(decidedAhead, farCases);
}

TEST(MetropolisAcceptance, TakesTheExactTestWhereThePreparationCannotAnswer) {
    struct Case {
        const char* what;
        double preparedU, preparedTemperature, u, temperature, difference;
    };
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<Case> cases = {
        {"draw 0: log u is infinite", 0.0, 1.0, 0.0, 1.0, -500.0},
        {"draw 0, difference in the cut-off", 0.0, 1.0, 0.0, 1.0, -1e6},
        {"temperature too small for the thresholds", 0.5, 1e-300, 0.5, 1e-300, -1e-301},
        {"temperature too large for the thresholds", 0.5, 1e300, 0.5, 1e300, -1e299},
        {"temperature changed after preparing", 0.5, 1.0, 0.5, 2.0, -1.0},
        {"another draw tested than prepared", 0.5, 1.0, 0.25, 1.0, -1.0},
        {"difference overflows", 0.5, 1.0, 0.5, 1.0, kInf},
        {"difference overflows downwards", 0.5, 1.0, 0.5, 1.0, -kInf},
        {"quotient overflows", 0.5, 1e-280, 0.5, 1e-280, 1e300},
        {"quotient underflows", 0.5, 1e280, 0.5, 1e280, -tiny},
        {"exponent above the cut-off", 0.999, 1.0, 0.999, 1.0, 175.0},
        {"exponent below the cut-off", 1e-14, 1.0, 1e-14, 1.0, -181.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MetropolisAcceptance test;
        test.prepare(c.preparedU, c.preparedTemperature);
        expectSameAnswer(test, c.difference, c.temperature, c.u);
    }
    // Never prepared: every answer is the exact test's.
    const MetropolisAcceptance unprepared;
    EXPECT_FALSE(unprepared.decidesAhead(-1.0));
    expectSameAnswer(unprepared, -0.5, 1.0, 0.5);
    expectSameAnswer(unprepared, -1.0, 1.0, 0.5);
}

}  // namespace
