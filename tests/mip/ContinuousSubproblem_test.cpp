/*
 * Drives a ContinuousSubproblem through its request loop on small problems with known solutions.
 * solveSubproblemStep either fills a SubproblemRequest with points and returns
 * kSubproblemEvaluate, or returns a final result. Owner plays the other side: it writes objectives
 * and constraint values into the request before the next step and logs the size of each request.
 * The tests call setUp first, then step by hand to look at the state between two requests, or let
 * solve run to the end. The report and state files are read by relative name inside the fixture's
 * folder.
 */
#include "methods/mip/ContinuousSubproblem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "methods/mip/mip_files.h"
#include "mip_temp_dir.h"

namespace varno {
namespace {

using Vector = std::vector<double>;

// A problem over all n positions: objective f and constraints c_j >= 0 (with their bounds,
// which only scale them).
struct Problem {
    // n counts held and free positions together, held ones first; m is the length of the vector c
    // returns.
    int n, m;
    std::function<double(const Vector&)> f;
    std::function<Vector(const Vector&)> c;
    Vector bounds;
};

// Plays the solver's part: evaluates every requested point and records the request sizes.
struct Owner {
    // A reference, not a copy: the Problem has to outlive its Owner, so the tests keep it in a
    // named local.
    const Problem& p;
    ContinuousSubproblem sp;
    SubproblemRequest request;
    std::vector<int> sizes;
    std::vector<Vector> firstRows;

    Owner(const Problem& problem, int gradientMethod, double eps = 1e-8) : p(problem) {
        // The ASSERT macros return from the enclosing function and cannot be used in a
        // constructor, hence EXPECT here.
        EXPECT_EQ(sp.initialize(p.n, p.m, p.bounds.data()), 0);
        sp.settings.gradientMethod = gradientMethod;
        sp.settings.machinePrecision = eps;
        sp.settings.tolerance = 1e-10;
        sp.settings.maximumNumberOfSqpIterations = 100;
        // The margin grows with the number of constraints: 1e-5 for one, 2e-5 for two and exactly
        // 0 for none.
        sp.settings.feasibilityMargin = 10 * p.m * 1e-6;
        request.numberOfVariables = p.n;
        request.numberOfConstraints = p.m;
    }
    // held carries the n - nf values in front and start the nf free ones, while lower and upper
    // span all n positions.
    void setUp(
        int nf, const Vector& held, const Vector& start, const Vector& lower, const Vector& upper) {
        ASSERT_EQ(sp.setUpSubproblem(nf, held.data(), start.data(), lower.data(), upper.data()), 0);
    }
    void evaluate() {
        sizes.push_back(request.requestedPoints);
        for (int d = 0; d < request.requestedPoints; ++d) {
            const Vector x(request.row(d), request.row(d) + p.n);
            // The size was pushed just above, so a count of 1 means this is the first request;
            // rows of later requests are not kept.
            if (sizes.size() == 1) firstRows.push_back(x);
            request.requestObjectives[d] = p.f(x);
            const Vector c = p.c(x);
            // Constraint values lie point after point: with m = 2, point 3 fills entries 6 and 7.
            for (int j = 0; j < p.m; ++j) request.requestConstraints[d * p.m + j] = c[j];
        }
    }
    // Begins with a step, not an evaluation, so a request still open from stepping by hand must be
    // evaluated before this is called. The limit turns an endless exchange into the result -1
    // instead of a hanging test.
    int solve(int stepLimit = 5000) {
        for (int s = 0; s < stepLimit; ++s) {
            const int r = sp.solveSubproblemStep(request);
            if (r != kSubproblemEvaluate) return r;
            evaluate();
        }
        return -1;
    }
};

using ContinuousSubproblemTest = MipTempDirTest;

// One held position (value 7) and one free variable.
Problem oneFree() {
    // The minimum is 1 at x[1] = 0 whatever the held value is. With m = 0 the constraint function
    // returns an empty vector.
    return {2,
            0,
            [](const Vector& x) { return x[1] * x[1] + 1; },
            [](const Vector&) { return Vector{}; },
            {}};
}

TEST_F(ContinuousSubproblemTest, DifferencePointsFollowTheStepAndBoundRules) {
    // small is the square root of eps and large its cube root, about 2.15e-3; both are multiplied
    // by |x|. The central step at x = 3 would be 6.5e-3, which does not fit below the upper bound
    // 3, so the case expects the small step 3e-4 and an upper point clamped to 3. In the narrow
    // range the step 5e-4 fits on neither side of 5, and the lower bound 5 - 1e-5 is used.
    const double eps = 1e-8, small = 1e-4, large = std::cbrt(1e-8);
    struct Case {
        const char* name;
        int method;
        double x, lo, up;
        Vector perturbed;  // free value of the rows after the base row
    } cases[] = {
        {"forward at 0 uses the minimum step", 0, 0.0, -1, 1, {1e-7}},
        {"forward inside", 0, 3.0, 0, 10, {3 + 3 * small}},
        {"forward at the upper bound goes backward", 0, 2.0, 0, 2, {2 - 2 * small}},
        {"forward in a narrow range takes the farther bound", 0, 5.0, 5 - 1e-5, 5, {5 - 1e-5}},
        {"central at 0 uses the minimum step", 1, 0.0, -1, 1, {-1e-7, 1e-7}},
        {"central inside", 1, 1.0, 0, 10, {1 - large, 1 + large}},
        {"central at the upper bound: small step, clamped", 1, 3.0, 0, 3, {3 - 3 * small, 3}},
        {"central near the lower bound", 1, 1e-3, 1e-3 - 1e-6, 1, {1e-3 - 1e-7, 1e-3 + 1e-7}},
    };
    const Problem p = oneFree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Owner for each case keeps the first request a first request: the base row and all
        // difference points arrive together in it.
        Owner o(p, c.method, eps);
        o.setUp(1, {7}, {c.x}, {7, c.lo}, {7, c.up});
        ASSERT_EQ(o.sp.solveSubproblemStep(o.request), kSubproblemEvaluate);
        ASSERT_EQ(o.request.requestedPoints, 1 + static_cast<int>(c.perturbed.size()));
        EXPECT_EQ(o.request.row(0)[0], 7.0);
        EXPECT_EQ(o.request.row(0)[1], c.x);
        for (std::size_t r = 0; r < c.perturbed.size(); ++r) {
            EXPECT_EQ(o.request.row(r + 1)[0], 7.0);
            // The tolerance leaves room for rounding only: neighbouring doubles just below 5 are
            // 8.9e-16 apart.
            EXPECT_NEAR(o.request.row(r + 1)[1], c.perturbed[r], 1e-15) << r;
        }
    }
}

// minimise (x1 - h)^2 + (x2 - 1)^2 + h with h the held position 0, subject to
// x1 + x2 <= 2 (an upper-bound constraint with bound 2, c = 2 - x1 - x2) and the free
// variables' bounds.
Problem cutQuadratic() {
    return {3,
            1,
            [](const Vector& x) { return std::pow(x[1] - x[0], 2) + std::pow(x[2] - 1, 2) + x[0]; },
            [](const Vector& x) { return Vector{2 - x[1] - x[2]}; },
            {2}};
}

TEST_F(ContinuousSubproblemTest, SolvesSmoothProblemsWithEitherDifferenceMethod) {
    // With h = 2 the free minimum (2, 1) breaks the cut, since 2 + 1 > 2. Its projection onto x1 +
    // x2 = 2 is (1.5, 0.5). The limit x1 <= 1.2 moves the solution along the cut to (1.2, 0.8),
    // and x2 >= 0.9 moves it to (1.1, 0.9).
    struct Case {
        const char* name;
        int method;
        Vector lower, upper, solution;
    } cases[] = {
        {"forward, cut active", 0, {2, -5, -5}, {2, 5, 5}, {1.5, 0.5}},
        {"central, cut active", 1, {2, -5, -5}, {2, 5, 5}, {1.5, 0.5}},
        {"forward, variable bound active", 0, {2, -5, -5}, {2, 1.2, 5}, {1.2, 0.8}},
        {"central, variable bound active", 1, {2, 0.5, 0.9}, {2, 5, 5}, {1.1, 0.9}},
    };
    const Problem p = cutQuadratic();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner o(p, c.method);
        o.setUp(2, {2}, {0.7, 0.9}, c.lower, c.upper);
        ASSERT_EQ(o.solve(), kSubproblemSolved);
        // Forward differences are first-order accurate in the step 1e-4.
        const double tol = c.method == 0 ? 1e-4 : 1e-6;
        EXPECT_NEAR(o.sp.freeValues[0], c.solution[0], tol);
        EXPECT_NEAR(o.sp.freeValues[1], c.solution[1], tol);
        const Vector x{2, o.sp.freeValues[0], o.sp.freeValues[1]};
        // Exact equality is intended: the result must be the unscaled objective of the very point
        // left in freeValues, not of a neighbouring trial point.
        EXPECT_EQ(o.sp.subproblemObjective, p.f(x));
        EXPECT_EQ(o.sp.subproblemConstraintValues[0], p.c(x)[0]);
        EXPECT_EQ(o.sp.subproblemPhase, kPhaseNew);
        EXPECT_EQ(o.sp.multipliers.size(), 1u);
        // The cut is active in all four cases, so its multiplier must be strictly positive.
        EXPECT_GT(o.sp.multipliers[0], 0.0);
        // Every requested point holds the held value in front.
        for (const Vector& row : o.firstRows) EXPECT_EQ(row[0], 2.0);
    }
}

TEST_F(ContinuousSubproblemTest, RequestSizesAndDifferenceQuotients) {
    // Three free variables, one smooth nonlinear constraint.
    const Problem p{4,
                    1,
                    [](const Vector& x) {
                        return std::exp(0.3 * x[1]) + x[2] * x[2] + 0.5 * std::pow(x[3] - 2, 2);
                    },
                    [](const Vector& x) { return Vector{4 - x[1] * x[1] - x[2] * x[2] - x[3]}; },
                    {4}};
    // The leading 1.0 is a filler: setUp holds position 0 at 9, but neither function reads x[0],
    // so f(start) is still the objective at the real start.
    const Vector start{1.0, 0.5, -0.25, 1.0};
    // By hand at (0.5, -0.25, 1): the objective gives 0.3 exp(0.15), 2 * -0.25 = -0.5 and 1 - 2 =
    // -1; the constraint gives -2 * 0.5 = -1, 0.5 and -1.
    const double gradient[] = {0.3 * std::exp(0.15), -0.5, -1.0};
    const double jacobian[] = {-1.0, 0.5, -1.0};
    for (int method : {0, 1}) {
        SCOPED_TRACE(method == 0 ? "forward" : "central");
        const int nf = 3;
        // With three free variables a forward request has 4 points, the base row and one per
        // variable. The first central request has 7, and later ones have 6 because the base row is
        // left out.
        const int first = method == 0 ? nf + 1 : 2 * nf + 1;
        const int later = method == 0 ? nf + 1 : 2 * nf;
        const double tol = method == 0 ? 1e-3 : 1e-6;
        Owner o(p, method);
        o.setUp(nf, {9}, {start[1], start[2], start[3]}, {9, -3, -3, -3}, {9, 3, 3, 3});
        ASSERT_EQ(o.sp.solveSubproblemStep(o.request), kSubproblemEvaluate);
        o.evaluate();
        // The first values arrive: the differences give the gradient at the start.
        const int r = o.sp.solveSubproblemStep(o.request);
        ASSERT_EQ(r, kSubproblemEvaluate);
        EXPECT_DOUBLE_EQ(o.sp.objectiveScale, 1.0 / std::fabs(p.f(start)));
        // The stored gradient is compared unscaled: f(start) is about 1.72, so a gradient
        // multiplied by objectiveScale would be off by a factor of 0.58 and fail.
        for (int k = 0; k < nf; ++k) {
            EXPECT_NEAR(o.sp.objectiveGradient[k], gradient[k], tol) << k;
            EXPECT_NEAR(o.sp.constraintJacobian[k], jacobian[k], tol) << k;
        }
        // The second request is still open and must be answered here, because solve starts with a
        // step.
        o.evaluate();
        ASSERT_EQ(o.solve(), kSubproblemSolved);
        ASSERT_GE(o.sizes.size(), 3u);
        EXPECT_EQ(o.sizes[0], first);
        int gradientRequests = 0;
        for (std::size_t i = 1; i < o.sizes.size(); ++i) {
            // After the first request there are only two kinds: a single trial point or a full set
            // of difference points. As later is 4 or 6, the size alone tells them apart.
            EXPECT_TRUE(o.sizes[i] == 1 || o.sizes[i] == later) << i << ": " << o.sizes[i];
            gradientRequests += o.sizes[i] == later;
        }
        EXPECT_GE(gradientRequests, 1);
    }
}

TEST_F(ContinuousSubproblemTest, FixedSubproblemIsOnePointJudgedByTheMargin) {
    // c = x0 - 1 must be >= -margin with margin = 10 m tolerance = 1e-5.
    const Problem p{1,
                    1,
                    [](const Vector& x) { return 3 * x[0]; },
                    [](const Vector& x) { return Vector{x[0] - 1}; },
                    {1}};
    struct Case {
        const char* name;
        double value;
        // With the check off, even the value 0.9, where c = -0.1, counts as solved. The value 1 -
        // 0.5e-5 gives c = -5e-6, which is still above -1e-5.
        bool check;
        int result;
    } cases[] = {
        {"feasible", 1.5, true, kSubproblemSolved},
        {"inside the margin", 1 - 0.5e-5, true, kSubproblemSolved},
        {"violated", 0.9, true, kSubproblemFixedInfeasible},
        {"violated, not checked", 0.9, false, kSubproblemSolved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner o(p, 0);
        o.sp.checkFixedFeasibility = c.check;
        o.setUp(0, {c.value}, {}, {0}, {2});
        EXPECT_EQ(o.solve(), c.result);
        // With nothing free there is nothing to differentiate, so one point settles the
        // subproblem.
        EXPECT_EQ(o.sizes, std::vector<int>{1});
        EXPECT_EQ(o.sp.subproblemObjective, c.result == kSubproblemSolved
                                                ? 3 * c.value
                                                : ContinuousSubproblem::kUnsolvedObjective);
    }
    EXPECT_FALSE(exists(kSqpReportFile));  // no engine call, no report line
}

TEST_F(ContinuousSubproblemTest, AnInfeasibleFinishFailsTheSubproblem) {
    // x1 >= 1 and x1 <= 0 cannot both hold.
    const Problem p{2,
                    2,
                    [](const Vector& x) { return x[1] * x[1]; },
                    [](const Vector& x) {
                        return Vector{x[1] - 1, -x[1]};
                    },
                    {1, 0}};
    Owner o(p, 0);
    o.setUp(1, {0}, {0.5}, {0, -10}, {0, 10});
    EXPECT_EQ(o.solve(), kSubproblemInfeasible);
    const Vector x{0, o.sp.freeValues[0]};
    // Unlike a fixed subproblem that fails, this one keeps the objective of its last point instead
    // of kUnsolvedObjective.
    EXPECT_EQ(o.sp.subproblemObjective, p.f(x));
    EXPECT_EQ(o.sp.subproblemPhase, kPhaseNew);
}

TEST_F(ContinuousSubproblemTest, WithoutConstraintsEveryFinishIsFeasible) {
    const Problem p = oneFree();
    Owner o(p, 1);
    EXPECT_EQ(o.sp.settings.feasibilityMargin, 0.0);
    o.setUp(1, {7}, {2.0}, {7, -4}, {7, 4});
    EXPECT_EQ(o.solve(), kSubproblemSolved);
    // An error of 1e-5 in x changes x * x + 1 by only 1e-10, so the tighter objective tolerance
    // below is consistent with this one.
    EXPECT_NEAR(o.sp.freeValues[0], 0.0, 1e-5);
    EXPECT_NEAR(o.sp.subproblemObjective, 1.0, 1e-9);
}

TEST_F(ContinuousSubproblemTest, ReportLinesAccompanyEveryEngineCallAfterValues) {
    const Problem p = cutQuadratic();
    Owner o(p, 0);
    o.setUp(2, {2}, {0.7, 0.9}, {2, -5, -5}, {2, 5, 5});
    ASSERT_EQ(o.solve(), kSubproblemSolved);
    int valueRequests = 0;  // the first request and every single-point request
    // The first request has three points but includes the base row, so it counts as a value
    // request; later three-point requests only serve gradients and do not.
    for (std::size_t i = 0; i < o.sizes.size(); ++i) valueRequests += i == 0 || o.sizes[i] == 1;
    const std::string report = readFile(kSqpReportFile);
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Splits at each newline; text after the last newline would be dropped, so an unterminated
    // line shows up as a wrong count.
    for (std::size_t at; (at = report.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(report.substr(from, at - from));
    ASSERT_EQ(static_cast<int>(lines.size()), valueRequests + 2);
    // For the line checked next, f = 1.3^2 + 0.1^2 + 2 = 3.7. The constraint value 0.4 and the
    // held value 2 stand without a blank between them and read as 0.42.
    EXPECT_EQ(lines.back(), "--------NEXT-NLP---------");
    // The first line: f(start) in 14 characters, c, the held value and the free values.
    EXPECT_EQ(lines[0], "           3.7 0.42 0.7 0.9 ");
    // A second subproblem appends to the same report.
    o.setUp(2, {2}, {1.5, 0.5}, {2, -5, -5}, {2, 5, 5});
    ASSERT_EQ(o.solve(), kSubproblemSolved);
    EXPECT_GT(readFile(kSqpReportFile).size(), report.size());
}

TEST_F(ContinuousSubproblemTest, ALostStateFileFailsTheSubproblem) {
    const Problem p = cutQuadratic();
    Owner o(p, 0);
    MipWorkingDirectory folder;
    o.sp.files = &folder;
    o.setUp(2, {2}, {0.7, 0.9}, {2, -5, -5}, {2, 5, 5});
    ASSERT_EQ(o.sp.solveSubproblemStep(o.request), kSubproblemEvaluate);
    o.evaluate();
    ASSERT_EQ(o.sp.solveSubproblemStep(o.request), kSubproblemEvaluate);
    o.evaluate();
    // The next step has to read the solver state back from this file, so removing it between two
    // steps forces the failure.
    std::remove(kSqpStateFile);
    testing::internal::CaptureStderr();
    EXPECT_EQ(o.sp.solveSubproblemStep(o.request), kSubproblemFileFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to open file .SQPSTAT to read SQP status\n");
    // The phase returns to kPhaseNew after a failure just as after a normal finish.
    EXPECT_EQ(o.sp.subproblemPhase, kPhaseNew);
    EXPECT_EQ(folder.failure(), "Unable to read file .SQPSTAT: No such file or directory");
}

TEST(ContinuousSubproblemSizes, FreeCountOfFixedAndRelaxedSubproblems) {
    // The fixed count is 10 - 6 = 4; the relaxed count is larger by the last argument, 2.
    EXPECT_EQ(ContinuousSubproblem::freeCountFor(SubproblemKind::Fixed, 10, 6, 2), 4);
    EXPECT_EQ(ContinuousSubproblem::freeCountFor(SubproblemKind::Relaxed, 10, 6, 2), 6);
}

}  // namespace
}  // namespace varno
