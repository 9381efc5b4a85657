#include "methods/mip/sqp_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "methods/mip/mip_files.h"
#include "methods/mip/sqp_engine_state.h"
#include "mip_temp_dir.h"

namespace varno {
namespace {

using Vector = std::vector<double>;

// A smooth problem with analytic derivatives: minimise f subject to g_i >= 0.
struct Problem {
    const char* name;
    int n, M;
    std::function<double(const Vector&)> f;
    std::function<Vector(const Vector&)> df;
    std::function<Vector(const Vector&)> g;                // M values
    std::function<std::vector<Vector>(const Vector&)> dg;  // M gradients
    Vector start, solution;
};

// Drives the engine through its requests. Values and gradients are handed over negated.
struct Driver {
    const Problem& p;
    Vector x, dF, G, dG, lambda;
    double F = 0.0;
    int status = kSqpStart;
    std::vector<int> statuses;
    std::string fileFailure;     // why the state file failed, when it did
    std::vector<Vector> trials;  // points of the status-2 requests

    explicit Driver(const Problem& problem)
        : p(problem), x(problem.start), lambda(problem.M > 0 ? problem.M : 1, 0.0) {
        values();
        gradients();
    }
    void values() {
        F = p.f(x);
        G = p.g(x);
        for (double& v : G) v = -v;
    }
    void gradients() {
        dF = p.df(x);
        dG.assign(std::size_t(p.M > 0 ? p.M : 1) * p.n, 0.0);
        const std::vector<Vector> grads = p.dg(x);
        for (int i = 0; i < p.M; ++i)
            for (int k = 0; k < p.n; ++k) dG[i + k * p.M] = -grads[i][k];
    }
    int step(int maximumIterations, double tolerance) {
        sqpStep(p.n, x.data(), F, dF.data(), p.M, 0, G.data(), dG.data(), lambda.data(),
                maximumIterations, tolerance, status, kSqpStateFile, fileFailure);
        statuses.push_back(status);
        if (status == kSqpEvaluate) {
            trials.push_back(x);
            values();
        } else if (status == kSqpGradients) {
            gradients();
        }
        return status;
    }
    int run(int maximumIterations, double tolerance, int callLimit = 2000) {
        for (int call = 0; call < callLimit; ++call) {
            const int s = step(maximumIterations, tolerance);
            if (s != kSqpEvaluate && s != kSqpGradients) return s;
        }
        return -100;
    }
};

std::vector<Problem> classicProblems() {
    std::vector<Problem> problems;
    problems.push_back(
        {"quadratic with a linear cut",
         2,
         1,
         [](const Vector& x) { return std::pow(x[0] - 1, 2) + std::pow(x[1] - 2, 2); },
         [](const Vector& x) {
             return Vector{2 * (x[0] - 1), 2 * (x[1] - 2)};
         },
         [](const Vector& x) { return Vector{2 - x[0] - x[1]}; },
         [](const Vector&) {
             return std::vector<Vector>{{-1, -1}};
         },
         {0, 0},
         {0.5, 1.5}});
    problems.push_back({"infeasible start",
                        2,
                        1,
                        [](const Vector& x) { return x[0] * x[0] + x[1] * x[1]; },
                        [](const Vector& x) {
                            return Vector{2 * x[0], 2 * x[1]};
                        },
                        [](const Vector& x) { return Vector{x[0] + x[1] - 1}; },
                        [](const Vector&) {
                            return std::vector<Vector>{{1, 1}};
                        },
                        {-1, 0},
                        {0.5, 0.5}});
    // Hock-Schittkowski 21 (with its bounds as constraints): x* = (2, 0), f* = -99.96.
    problems.push_back(
        {"HS21",
         2,
         5,
         [](const Vector& x) { return 0.01 * x[0] * x[0] + x[1] * x[1] - 100; },
         [](const Vector& x) {
             return Vector{0.02 * x[0], 2 * x[1]};
         },
         [](const Vector& x) {
             return Vector{10 * x[0] - x[1] - 10, x[0] - 2, 50 - x[0], x[1] + 50, 50 - x[1]};
         },
         [](const Vector&) {
             return std::vector<Vector>{{10, -1}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
         },
         {2, -1},
         {2, 0}});
    problems.push_back({"linear objective on a disc",
                        2,
                        1,
                        [](const Vector& x) { return x[0] + x[1]; },
                        [](const Vector&) {
                            return Vector{1, 1};
                        },
                        [](const Vector& x) { return Vector{2 - x[0] * x[0] - x[1] * x[1]}; },
                        [](const Vector& x) {
                            return std::vector<Vector>{{-2 * x[0], -2 * x[1]}};
                        },
                        {0.5, 0.2},
                        {-1, -1}});
    return problems;
}

using SqpEngineTest = MipTempDirTest;

TEST_F(SqpEngineTest, SolvesClassicConstrainedProblemsThroughRepeatedCalls) {
    for (const Problem& p : classicProblems()) {
        SCOPED_TRACE(p.name);
        Driver d(p);
        ASSERT_EQ(d.run(100, 1e-12), kSqpFinished);
        for (int k = 0; k < p.n; ++k) EXPECT_NEAR(d.x[k], p.solution[k], 1e-5) << k;
        for (double g : p.g(d.x)) EXPECT_GE(g, -1e-6);
        // Stationarity of the scaled Lagrangian at the solution: grad f / scaling equals
        // sum lambda_i grad g_i.
        SqpEngineState s;
        ASSERT_TRUE(readSqpState(s, kSqpStateFile, p.n, p.M, 0));
        const Vector df = p.df(d.x);
        const std::vector<Vector> dg = p.dg(d.x);
        for (int k = 0; k < p.n; ++k) {
            double r = df[k] / s.objectiveScaling;
            for (int i = 0; i < p.M; ++i) r -= d.lambda[i] * dg[i][k];
            EXPECT_NEAR(r, 0.0, 1e-4) << k;
        }
    }
}

// min 1/2 x'Qx with Q = diag(1, 10): the first direction uses B = identity, the second the
// BFGS matrix built from the first step.
Problem scaledQuadratic() {
    return {"scaled quadratic",
            2,
            0,
            [](const Vector& x) { return 0.5 * (x[0] * x[0] + 10 * x[1] * x[1]); },
            [](const Vector& x) {
                return Vector{x[0], 10 * x[1]};
            },
            [](const Vector&) { return Vector{}; },
            [](const Vector&) { return std::vector<Vector>{}; },
            {1, 1},
            {0, 0}};
}

TEST_F(SqpEngineTest, FirstDirectionUsesTheIdentityAndTheSecondTheBfgsMatrix) {
    const Problem p = scaledQuadratic();
    Driver d(p);
    const double scaling = std::fabs(p.f(p.start)) + 0.001;
    ASSERT_EQ(d.step(50, 1e-12), kSqpEvaluate);
    // With B = I and no constraints the step is the scaled steepest descent.
    EXPECT_NEAR(d.x[0], 1 - 1 / scaling, 1e-12);
    EXPECT_NEAR(d.x[1], 1 - 10 / scaling, 1e-12);

    // Run to the first accepted step, then let the engine compute its second direction.
    const Vector x0 = p.start;
    while (d.statuses.back() == kSqpEvaluate) ASSERT_NE(d.step(50, 1e-12), kSqpStateFailed);
    ASSERT_EQ(d.statuses.back(), kSqpGradients);
    const Vector x1 = d.x;
    d.step(50, 1e-12);
    SqpEngineState s;
    ASSERT_TRUE(readSqpState(s, kSqpStateFile, 2, 0, 0));
    // The secant condition B s = y with s = x1 - x0 and y = Q s / scaling.
    const double s0 = x1[0] - x0[0], s1 = x1[1] - x0[1];
    const int n1 = 3;
    EXPECT_NEAR(s.hessian[0] * s0 + s.hessian[n1] * s1, s0 / scaling, 1e-12);
    EXPECT_NEAR(s.hessian[1] * s0 + s.hessian[n1 + 1] * s1, 10 * s1 / scaling, 1e-12);
    EXPECT_EQ(s.hessian[2], 0.0);  // the relaxation's row stays empty
    EXPECT_EQ(s.iteration, 2);
}

TEST_F(SqpEngineTest, IterationLimitEndsAfterThatManyAcceptedSteps) {
    const Problem p = scaledQuadratic();
    for (int limit : {1, 2, 3}) {
        SCOPED_TRACE(limit);
        Driver d(p);
        ASSERT_EQ(d.run(limit, 1e-14), kSqpFinished);
        int accepted = 0;
        for (std::size_t i = 0; i + 1 < d.statuses.size(); ++i)
            if (d.statuses[i] == kSqpGradients) ++accepted;
        // limit - 1 steps asked for gradients, the last accepted one ended the subproblem.
        EXPECT_EQ(accepted, limit - 1);
        EXPECT_EQ(d.statuses.end()[-2], kSqpEvaluate);
        EXPECT_LT(p.f(d.x), p.f(p.start));
    }
}

TEST_F(SqpEngineTest, TrialPointsAreJudgedByTheArmijoRule) {
    // The merit change at the first trial point is set to r times the predicted decrease D:
    // r >= 0.1 is accepted, anything less shrinks the step by 0.5 / (1 - r), at least 0.1.
    struct Case {
        double r;
        bool accepted;
        double alpha;
    } cases[] = {{0.11, true, 1}, {0.09, false, 0.5 / 0.91}, {-3, false, 0.125}, {-10, false, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        Problem p = scaledQuadratic();
        Driver d(p);
        ASSERT_EQ(d.step(5, 1e-12), kSqpEvaluate);
        SqpEngineState s;
        ASSERT_TRUE(readSqpState(s, kSqpStateFile, 2, 0, 0));
        ASSERT_LT(s.descent, 0.0);
        const Vector x0 = p.start, step{d.x[0] - x0[0], d.x[1] - x0[1]};
        d.F = s.objectiveScaling * (s.meritAtPoint + c.r * s.descent);
        const int status = d.step(5, 1e-12);
        if (c.accepted) {
            EXPECT_EQ(status, kSqpGradients);
            EXPECT_EQ(d.x, (Vector{x0[0] + step[0], x0[1] + step[1]}));
        } else {
            ASSERT_EQ(status, kSqpEvaluate);
            EXPECT_NEAR(d.x[0], x0[0] + c.alpha * step[0], 1e-12);
            EXPECT_NEAR(d.x[1], x0[1] + c.alpha * step[1], 1e-12);
        }
    }
}

TEST_F(SqpEngineTest, LineSearchTriesAtMostTenPointsAndShrinksByAtLeastATenth) {
    // An objective that rises everywhere away from the start: no trial point is accepted.
    Problem p = scaledQuadratic();
    const Vector start = p.start;
    p.f = [start](const Vector& x) { return x == start ? 5.5 : 1e3 + std::fabs(x[0] - start[0]); };
    Driver d(p);
    ASSERT_EQ(d.run(50, 1e-12), kSqpFinished);
    ASSERT_EQ(d.trials.size(), 10u);
    for (std::size_t t = 1; t < d.trials.size(); ++t) {
        const double ratio = (d.trials[t][0] - start[0]) / (d.trials[t - 1][0] - start[0]);
        EXPECT_GE(ratio, 0.1 - 1e-9) << t;
        EXPECT_LE(ratio, 0.5 / 0.9 + 1e-9) << t;
    }
    for (int s : d.statuses) EXPECT_NE(s, kSqpGradients);
}

TEST_F(SqpEngineTest, AStationaryFeasibleStartEndsAtOnce) {
    Problem p = scaledQuadratic();
    p.start = {0, 0};
    Driver d(p);
    EXPECT_EQ(d.step(50, 1e-12), kSqpFinished);
    EXPECT_EQ(d.x, (Vector{0, 0}));
}

TEST_F(SqpEngineTest, AContinuationWithAForeignOrMissingStateFails) {
    const Problem p = scaledQuadratic();
    Driver d(p);
    ASSERT_EQ(d.step(50, 1e-12), kSqpEvaluate);
    // Another subproblem of other dimensions overwrote the state file.
    SqpEngineState other;
    other.reset(3, 1, 0);
    ASSERT_TRUE(writeSqpState(other, kSqpStateFile));
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.step(50, 1e-12), kSqpStateFailed);
    std::remove(kSqpStateFile);
    d.status = kSqpEvaluate;
    EXPECT_EQ(d.step(50, 1e-12), kSqpStateFailed);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // A new subproblem starts afresh and needs no file.
    d.status = kSqpStart;
    EXPECT_EQ(d.step(50, 1e-12), kSqpEvaluate);
}

}  // namespace
}  // namespace varno
