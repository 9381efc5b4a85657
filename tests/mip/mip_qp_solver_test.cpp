#include "methods/mip/mip_qp_solver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

namespace varno {
namespace {

// A program in the solver's layout: A is N1 x M, B is N1 x N1.
struct Program {
    int n = 0, M = 0, E = 0;
    std::vector<double> c, A, B, g;

    Program(int n_, int M_, int E_) : n(n_), M(M_), E(E_) {
        const int n1 = n + 1;
        c.assign(M, 0.0);
        A.assign(n1 * (M > 0 ? M : 1), 0.0);
        B.assign(n1 * n1, 0.0);
        g.assign(n1, 0.0);
    }
    double& a(int k, int i) { return A[(k - 1) + (i - 1) * (n + 1)]; }  // component k of a_i
    double& b(int i, int j) { return B[(i - 1) + (j - 1) * (n + 1)]; }
};

struct Solution {
    int status = 0;
    std::vector<double> x, lambda;
};

Solution solve(const Program& p) {
    Solution s;
    s.x.assign(p.n + 1, -99.0);
    std::vector<double> work(qpWorkLength(p.n, p.M), -99.0);
    solveQp(p.n, p.M, p.E, p.c.data(), p.A.data(), p.B.data(), p.g.data(), work.data(), s.status,
            s.x.data());
    s.lambda.assign(work.begin(), work.begin() + p.M);
    return s;
}

// The optimality conditions of a solution whose relaxation sits at its upper bound and whose
// step stays off the artificial bounds: B d - g = sum lambda_i a_i, every linearisation holds,
// lambda_i >= 0 for the inequalities, and lambda_i is 0 where a constraint is slack.
void expectKkt(const Program& p, const Solution& s, double tol) {
    const int n = p.n;
    const double xi = s.x[n];
    Program q = p;
    for (int k = 1; k <= n; ++k) {
        double r = -p.g[k - 1];
        for (int j = 1; j <= n; ++j) r += q.b(k, j) * s.x[j - 1];
        for (int i = 1; i <= p.M; ++i) r -= s.lambda[i - 1] * q.a(k, i);
        EXPECT_NEAR(r, 0.0, tol) << "stationarity " << k;
    }
    for (int i = 1; i <= p.M; ++i) {
        double r = 0.0;
        for (int k = 1; k <= n; ++k) r += q.a(k, i) * s.x[k - 1];
        const bool relaxed = i <= p.E || p.c[i - 1] < 0.0;
        r += relaxed ? p.c[i - 1] * xi : p.c[i - 1];
        if (i <= p.E) {
            EXPECT_NEAR(r, 0.0, tol) << "equality " << i;
        } else {
            EXPECT_GE(r, -tol) << "constraint " << i;
            EXPECT_GE(s.lambda[i - 1], -tol) << "multiplier " << i;
            EXPECT_NEAR(s.lambda[i - 1] * r, 0.0, tol) << "complementarity " << i;
        }
    }
}

TEST(MipQpSolver, SmallProgramsWithKnownSolutions) {
    struct Case {
        const char* name;
        Program p;
        int status;
        std::vector<double> x, lambda;
    };
    std::vector<Case> cases;
    {  // Unconstrained: d = inv(B) g.
        Program p(2, 0, 0);
        p.b(1, 1) = 2, p.b(2, 2) = 4, p.g = {2, 4, 0};
        cases.push_back({"unconstrained", p, kQpSolved, {1, 1, 1}, {}});
    }
    {  // A satisfied constraint d1 + d2 <= 0.5 becomes active.
        Program p(2, 1, 0);
        p.b(1, 1) = p.b(2, 2) = 1, p.g = {1, 1, 0};
        p.a(1, 1) = p.a(2, 1) = -1, p.c = {0.5};
        cases.push_back({"active inequality", p, kQpSolved, {0.25, 0.25, 1}, {0.75}});
    }
    {  // A violated constraint d1 - xi >= 0 is met in full.
        Program p(2, 1, 0);
        p.b(1, 1) = p.b(2, 2) = 1;
        p.a(1, 1) = 1, p.c = {-1};
        cases.push_back({"violated, met in full", p, kQpSolved, {1, 0, 1}, {1}});
    }
    {  // An equality d1 + d2 - 2 xi = 0, started from the relaxed point.
        Program p(2, 1, 1);
        p.b(1, 1) = p.b(2, 2) = 1;
        p.a(1, 1) = p.a(2, 1) = 1, p.c = {-2};
        cases.push_back({"equality", p, kQpSolved, {1, 1, 1}, {1}});
    }
    {  // d >= xi and d <= 0.5 hold xi at 0.5 inside its range: its bound is lowered to 0.45
        // and the second solve ends on it.
        Program p(1, 2, 0);
        p.b(1, 1) = 1;
        p.a(1, 1) = 1, p.a(1, 2) = -1, p.c = {-1, 0.5};
        cases.push_back({"relaxation lowered", p, kQpSolved, {0.45, 0.45}, {0.45, 0}});
    }
    {  // d >= xi and d <= -xi: only xi = 0 satisfies both.
        Program p(1, 2, 0);
        p.b(1, 1) = 1;
        p.a(1, 1) = 1, p.a(1, 2) = -1, p.c = {-1, -1};
        cases.push_back({"no usable relaxation", p, kQpNoRelaxation, {0, 0}, {}});
    }
    {  // A concave model -1/2 d^2 + 0.1 d on -1 <= d <= 2 (bound rows): the Newton point
        // is a maximum; the solver goes downhill to the local minimum at the lower end.
        Program p(1, 2, 0);
        p.b(1, 1) = -1, p.g = {-0.1, 0};
        p.a(1, 1) = -1, p.a(1, 2) = 1, p.c = {2, 1};
        cases.push_back({"concave model", p, kQpSolved, {-1, 1}, {0, 1.1}});
    }
    {  // Almost no curvature: the step runs into the artificial bound.
        Program p(1, 0, 0);
        p.b(1, 1) = 1e-9, p.g = {1, 0};
        cases.push_back({"artificial bound", p, kQpFailed, {kStepBound, 1}, {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Solution s = solve(c.p);
        EXPECT_EQ(s.status, c.status);
        ASSERT_EQ(s.x.size(), c.x.size());
        for (std::size_t k = 0; k < c.x.size(); ++k) EXPECT_NEAR(s.x[k], c.x[k], 1e-9) << k;
        for (std::size_t i = 0; i < c.lambda.size(); ++i)
            EXPECT_NEAR(s.lambda[i], c.lambda[i], 1e-9) << i;
        if (c.status == kQpSolved) expectKkt(c.p, s, 1e-9);
    }
}

TEST(MipQpSolver, DependentEqualitiesReportASingularMatrix) {
    Program p(2, 2, 2);
    p.b(1, 1) = p.b(2, 2) = 1;
    p.a(1, 1) = p.a(1, 2) = 1;  // the same equality twice
    testing::internal::CaptureStdout();
    const Solution s = solve(p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  ******  SINGULAR MATRIX FOUND IN QUADRATIC PROGRAMMING PROBLEM\n");
    EXPECT_EQ(s.status, kQpFailed);
    EXPECT_EQ(s.lambda, (std::vector<double>{0, 0}));
}

TEST(MipQpSolver, ConstraintValuesThatAreNotNumbersLeaveNoFeasiblePoint) {
    Program p(1, 1, 0);
    p.b(1, 1) = 1;
    p.a(1, 1) = 1, p.c = {NAN};
    testing::internal::CaptureStdout();
    const Solution s = solve(p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0NO FEASIBLE POINT\n");
    EXPECT_EQ(s.status, kQpNoRelaxation);
    EXPECT_EQ(s.x, (std::vector<double>{0, 0}));
    EXPECT_EQ(s.lambda, (std::vector<double>{0}));
}

TEST(MipQpSolver, RandomConvexProgramsMeetTheOptimalityConditions) {
    srand48(2718);
    int solved = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 1 + trial % 5, M = trial % 7;
        Program p(n, M, 0);
        // B = L L' + I/2 is positive definite.
        std::vector<double> L(n * n);
        for (double& v : L) v = drand48() - 0.5;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                double sum = i == j ? 0.5 : 0.0;
                for (int k = 0; k < n; ++k) sum += L[(i - 1) + k * n] * L[(j - 1) + k * n];
                p.b(i, j) = sum;
            }
        for (int k = 0; k < n; ++k) p.g[k] = 4.0 * (drand48() - 0.5);
        for (int i = 1; i <= M; ++i) {
            for (int k = 1; k <= n; ++k) p.a(k, i) = drand48() - 0.5;
            p.c[i - 1] = drand48() - 0.3;  // some violated
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        const Solution s = solve(p);
        ASSERT_NE(s.status, kQpFailed);
        if (s.status == kQpSolved) {
            ++solved;
            EXPECT_LE(s.x[n], 1.0 + 1e-12);
            expectKkt(p, s, 1e-8);
        } else {
            EXPECT_GE(s.x[n], 0.0);
        }
    }
    EXPECT_GT(solved, 20);
}

TEST(MipQpSolver, BoundRowsOfAQuadraticModelClampTheNewtonStep) {
    // minimise m'd + 1/2 d'Hd with -1 <= d_i <= 2 as rows: -e_i (c = 2) and +e_i (c = 1).
    const int k = 2;
    Program p(k, 2 * k, 0);
    p.b(1, 1) = 1, p.b(2, 2) = 2;
    const double modelGradient[] = {-10, 1};
    for (int i = 1; i <= k; ++i) {
        p.g[i - 1] = -modelGradient[i - 1];
        p.a(i, 2 * i - 1) = -1, p.c[2 * i - 2] = 2;
        p.a(i, 2 * i) = 1, p.c[2 * i - 1] = 1;
    }
    const Solution s = solve(p);
    EXPECT_EQ(s.status, kQpSolved);
    EXPECT_NEAR(s.x[0], 2.0, 1e-12);   // Newton step 10, clamped at the upper bound
    EXPECT_NEAR(s.x[1], -0.5, 1e-12);  // Newton step inside the bounds
    expectKkt(p, s, 1e-9);
}

}  // namespace
}  // namespace varno
