#include "tests/sqp/hock_schittkowski.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "tests/sqp/hs_runner.h"

namespace {

TEST(TestProblems, KnownSolutionsAreFeasibleAndGiveTheKnownObjective) {
    const std::vector<hs::Problem> problems = hs::benchmarkProblems();
    EXPECT_GE(problems.size(), 50u);
    std::set<std::string> names;
    for (const hs::Problem& p : problems) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        ASSERT_EQ(int(p.low.size()), p.n) << p.name;
        ASSERT_EQ(int(p.high.size()), p.n) << p.name;
        ASSERT_EQ(int(p.start.size()), p.n) << p.name;
        ASSERT_EQ(int(p.solution.size()), p.n) << p.name;
        // Rounding only: hs106's constraints reach 1e6 in size.
        EXPECT_LE(hs::violation(p, p.solution.data()), 1e-10) << p.name;
        for (int i = 0; i < p.n; ++i) {
            EXPECT_LE(p.low[i], p.start[i]) << p.name;
            EXPECT_LE(p.start[i], p.high[i]) << p.name;
        }
        EXPECT_NEAR(p.f(p.solution.data()), p.optimum, 1e-12 * std::max(1.0, std::fabs(p.optimum)))
            << p.name;
    }
}

// Every problem from its standard start through the public interface, with central
// differences, to the known objective within 1e-6 relative (absolute near 0), inside the
// variables' ranges and feasible within the library's constraint tolerance.
TEST(TestProblems, NlpqlSolvesEveryProblem) {
    for (const hs::Problem& p : hs::problems()) {
        const hs::Outcome o = hs::solve(p, 1, 1, 100, 1e-10);
        EXPECT_EQ(o.status, 52) << p.name;
        EXPECT_NEAR(o.objective, p.optimum, 1e-6 * std::max(1.0, std::fabs(p.optimum))) << p.name;
        EXPECT_LE(o.violation, 1e-6) << p.name;
    }
}

// Every problem with equalities, posed with equality constraints instead of pairs, through
// the solver's equality rows: the same optima within the same tolerances.
TEST(TestProblems, NlpqlSolvesTheEqualityProblemsPosedAsEqualities) {
    int equalityProblems = 0;
    for (const hs::Problem& p : hs::problems()) {
        if (p.me == 0) continue;
        ++equalityProblems;
        const hs::Outcome o = hs::solve(p, 1, 1, 100, 1e-10, hs::EqualityPosing::kEqual);
        EXPECT_EQ(o.status, 52) << p.name;
        EXPECT_NEAR(o.objective, p.optimum, 1e-6 * std::max(1.0, std::fabs(p.optimum))) << p.name;
        EXPECT_LE(o.violation, 1e-6) << p.name;
    }
    EXPECT_GT(equalityProblems, 0);
}

// hs046 posed with equalities, forward differences, one point per line search: near its
// degenerate optimum the full steps along the two curved equalities are refused for their
// second-order violation. Shortened instead of corrected they creep to the iteration limit
// (more than 1000 evaluations); corrected, the run converges at about the cost of the paired
// posing (175 evaluations).
TEST(TestProblems, NlpqlConvergesAlongCurvedEqualities) {
    constexpr int kForwardDifferences = 0;
    constexpr int kOnePoint = 1;
    constexpr int kIterations = 100;
    constexpr double kAccuracy = 1e-10;
    constexpr int kEvaluationBound = 300;  // well above the corrected run, far below the creep
    for (const hs::Problem& p : hs::benchmarkProblems()) {
        if (std::string(p.name) != "hs046") continue;
        const hs::Outcome o = hs::solve(p, kForwardDifferences, kOnePoint, kIterations, kAccuracy,
                                        hs::EqualityPosing::kEqual);
        EXPECT_EQ(o.status, 52);
        EXPECT_NEAR(o.objective, p.optimum, 1e-6);
        EXPECT_LE(o.violation, 1e-6);
        EXPECT_LE(o.evaluations, kEvaluationBound);
        return;
    }
    FAIL() << "hs046 is not in the benchmark set";
}

}  // namespace
