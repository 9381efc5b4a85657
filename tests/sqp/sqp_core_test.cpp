#include "methods/sqp/sqp_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "methods/sqp/sqp_work_layout.h"
#include "tests/sqp/hock_schittkowski.h"
#include "tests/sqp/report_unit.h"

namespace {

using sqptest::ReportUnit;

constexpr int kUnit = 31;

// Drives the solver on a test problem with its own storage; equalities are passed as such.
// Derivatives are central differences with a small step, accurate enough for the problems'
// known solutions.
struct CoreRun {
    const hs::Problem& p;
    int L = 1, m, me, n, nmax, mmax, mnn2, lwa, lkwa, lactiv;
    std::vector<double> X, F, G, DF, DG, U, XL, XU, C, D, WA;
    std::vector<int> KWA, ACTIVE;
    // No feasibility tolerance beyond the one sqrt(ACC) gives the sum of the violations.
    double acc = 1e-10, accqp = 0.0, stpmin = 0.0, tolNm = 0.1,
           tolFeas = std::numeric_limits<double>::infinity();
    int maxfun = 10, maxit = 100, maxNm = 10, iprint = 0, mode = 0, iout = kUnit;
    int ifail = 0;
    int valueRequests = 0, gradientRequests = 0;

    explicit CoreRun(const hs::Problem& problem, int parallel = 1)
        : p(problem), L(parallel), m(problem.m), me(problem.me), n(problem.n) {
        nmax = n + 1;
        mmax = std::max(m, 1);
        mnn2 = m + 2 * n + 2;
        lwa = varno::SqpWorkLayout::realWorkLength(m, n, mmax, nmax);
        lkwa = varno::SqpWorkLayout::integerWorkLength(n);
        lactiv = varno::SqpActiveLayout::length(m);
        X.assign(nmax * L, 0.0);
        F.assign(L, 0.0);
        G.assign(mmax * L, 0.0);
        DF.assign(nmax, 0.0);
        DG.assign(mmax * nmax, 0.0);
        U.assign(mnn2, 0.0);
        XL = p.low;
        XU = p.high;
        C.assign(nmax * nmax, 0.0);
        D.assign(nmax, 0.0);
        WA.assign(lwa, 0.0);
        KWA.assign(lkwa, 0);
        ACTIVE.assign(lactiv, 0);
        for (int i = 0; i < n; ++i) X[i] = p.start[i];
    }

    void values(int column) {
        double* x = &X[column * nmax];
        F[column] = p.f(x);
        if (m > 0) p.g(x, &G[column * mmax]);
    }
    void gradients() {
        const double h = 1e-7;
        std::vector<double> xp(X.begin(), X.begin() + n), xm = xp, gp(mmax), gm(mmax);
        for (int i = 0; i < n; ++i) {
            xp[i] = X[i] + h;
            xm[i] = X[i] - h;
            DF[i] = (p.f(xp.data()) - p.f(xm.data())) / (2 * h);
            if (m > 0) {
                p.g(xp.data(), gp.data());
                p.g(xm.data(), gm.data());
            }
            for (int j = 0; j < m; ++j) DG[j + i * mmax] = (gp[j] - gm[j]) / (2 * h);
            xp[i] = xm[i] = X[i];
        }
    }
    void call() {
        varno::sqpSolve(L, m, me, mmax, n, nmax, mnn2, X.data(), F.data(), G.data(), DF.data(),
                        DG.data(), U.data(), XL.data(), XU.data(), C.data(), D.data(), acc, accqp,
                        stpmin, maxfun, maxit, maxNm, tolNm, tolFeas, iprint, mode, iout, ifail,
                        WA.data(), lwa, KWA.data(), lkwa, ACTIVE.data(), lactiv);
    }
    // Runs to the end; `onValues` may change the values of a request before the next call.
    template <typename Hook>
    void solve(Hook onValues) {
        values(0);
        gradients();
        ifail = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            call();
            if (ifail == -1) {
                ++valueRequests;
                for (int k = 0; k < L; ++k) values(k);
                onValues(*this);
            } else if (ifail == -2) {
                ++gradientRequests;
                gradients();
            } else {
                return;
            }
        }
        FAIL() << "no termination";
    }
    void solve() {
        solve([](CoreRun&) {});
    }
    int nfunc() const { return KWA[varno::kwa::kFunctionCalls - 1]; }
    int ngrad() const { return KWA[varno::kwa::kGradientCalls - 1]; }
    int nql() const { return KWA[varno::kwa::kQpCalls - 1]; }
};

const hs::Problem& problem(const char* name) {
    static const std::vector<hs::Problem> all = hs::benchmarkProblems();
    for (const hs::Problem& p : all) {
        if (std::strcmp(p.name, name) == 0) return p;
    }
    throw std::runtime_error(name);
}

TEST(SqpCore, SolvesProblemsWithEqualitiesAndBoundsToTheirKnownSolutions) {
    // Equalities are handled by the solver itself here (the method passes none).
    for (const char* name : {"hs006", "hs007", "hs014", "hs028", "hs039", "hs042", "hs048", "hs051",
                             "hs012", "hs035", "hs043", "hs044", "hs005"}) {
        CoreRun run(problem(name));
        run.solve();
        EXPECT_EQ(run.ifail, 0) << name;
        const double scale = std::max(1.0, std::fabs(run.p.optimum));
        EXPECT_NEAR(run.F[0], run.p.optimum, 1e-6 * scale) << name;
        EXPECT_LE(hs::violation(run.p, run.X.data()), 1e-6) << name;
        // KKT at the end: the Lagrangian gradient vanishes with the returned multipliers.
        run.gradients();
        for (int i = 0; i < run.n; ++i) {
            double gl = run.DF[i] - run.U[run.m + i] - run.U[run.m + run.n + i];
            for (int j = 0; j < run.m; ++j) gl -= run.U[j] * run.DG[j + i * run.mmax];
            EXPECT_NEAR(gl, 0.0, 1e-4 * scale) << name << " x" << i;
        }
        for (int j = run.me; j < run.m; ++j) EXPECT_GE(run.U[j], -1e-8) << name;
    }
}

TEST(SqpCore, IterationLimitOneEndsAtOnce) {
    CoreRun run(problem("hs035"));
    run.maxit = 1;
    run.solve();
    EXPECT_EQ(run.ifail, 1);
    EXPECT_EQ(run.nfunc(), 1);
    EXPECT_EQ(run.ngrad(), 1);
    EXPECT_EQ(run.nql(), 0);
    EXPECT_EQ(run.valueRequests, 0);
    // No better iterate was recorded, so the start stays the result.
    for (int i = 0; i < run.n; ++i) EXPECT_EQ(run.X[i], run.p.start[i]);
}

TEST(SqpCore, OneTrialStepFailsTwiceWithTheRestart) {
    CoreRun run(problem("hs035"));
    run.maxfun = 1;
    run.solve();
    EXPECT_EQ(run.ifail, 4);
    EXPECT_EQ(run.valueRequests, 2);  // the full step, then the full step again after the restart
    EXPECT_EQ(run.gradientRequests, 0);

    CoreRun monotone(problem("hs035"));
    monotone.maxfun = 1;
    monotone.maxNm = 0;
    monotone.solve();
    EXPECT_EQ(monotone.ifail, 4);
    EXPECT_EQ(monotone.valueRequests, 1);
}

TEST(SqpCore, ParallelLineSearchPreparesGeometricSteps) {
    CoreRun run(problem("hs035"), 4);
    run.acc = 1e-8;
    run.values(0);
    run.gradients();
    std::vector<double> x0(run.X.begin(), run.X.begin() + run.n);
    run.call();
    ASSERT_EQ(run.ifail, -1);
    const double expected[] = {1.0, 0.3, 0.09, 0.027};
    int i = 0;  // a coordinate the direction moves
    while (i < run.n && run.X[i] == x0[i]) ++i;
    ASSERT_LT(i, run.n);
    const double full = run.X[i] - x0[i];
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR((run.X[i + k * run.nmax] - x0[i]) / full, expected[k], 1e-12)
            << "column " << k + 1;
    }
    // Finishing the run with batches of four points solves the problem.
    CoreRun full4(problem("hs035"), 4);
    full4.solve();
    EXPECT_EQ(full4.ifail, 0);
    EXPECT_NEAR(full4.F[0], 1.0 / 9.0, 1e-8);
}

TEST(SqpCore, ParallelLineSearchTestsEveryPointAndContinuesTheSeries) {
    // min (x - 0.8)^2 on [-1, 1] from -0.5 with two trial points; the values are replaced
    // before the solver sees them, so that only the step a given batch offers is acceptable.
    struct Case {
        const char* name;
        int acceptedColumn;  // 0-based column of the first batch to make acceptable; -1: none
        double step;         // the step accepted
        int batches;         // value requests of the first line search
    } cases[] = {
        {"the last point of the batch", 1, 0.3, 1},
        {"the first point of the next batch", -1, 0.09, 2},
    };
    static const hs::Problem quadratic{"quadratic",
                                       1,
                                       0,
                                       0,
                                       {-1},
                                       {1},
                                       {-0.5},
                                       {0.8},
                                       0.0,
                                       [](const double* x) { return (x[0] - 0.8) * (x[0] - 0.8); },
                                       [](const double*, double*) {}};
    for (const Case& c : cases) {
        CoreRun run(quadratic, 2);
        run.maxit = 2;
        run.maxNm = 0;  // no best-iterate record to restore at the iteration limit
        int requests = 0;
        const double start = run.p.start[0];
        run.solve([&](CoreRun& r) {
            if (r.gradientRequests > 0) return;
            ++requests;
            // Every point of the first line search worse than the start but the chosen one.
            const bool acceptableBatch = c.acceptedColumn >= 0 ? requests == 1 : requests == 2;
            for (int k = 0; k < r.L; ++k) {
                const bool chosen = acceptableBatch && k == std::max(c.acceptedColumn, 0);
                if (!chosen) r.F[k] = 10.0;
            }
        });
        EXPECT_EQ(requests, c.batches) << c.name;
        ASSERT_EQ(run.gradientRequests, 1) << c.name;
        EXPECT_EQ(run.ifail, 1) << c.name;  // the iteration limit 2 ends the second iteration
        // x moved by the accepted step times the first direction, 1.5 (to the bound 1).
        EXPECT_NEAR(run.X[0], start + c.step * 1.5, 1e-12) << c.name;
    }
}

TEST(SqpCore, ConvergedIterateMeetsTheFeasibilityTolerance) {
    // hs100 ends a hair outside an active constraint when only the sum of the violations is
    // bounded; with a feasibility tolerance the solver takes the steps that bring it inside.
    CoreRun loose(problem("hs100"));
    loose.acc = 1e-8;
    loose.solve();
    ASSERT_EQ(loose.ifail, 0);
    const double looseViolation = hs::violation(loose.p, loose.X.data());
    EXPECT_GT(looseViolation, 1e-9);
    CoreRun tight(problem("hs100"));
    tight.acc = 1e-8;
    tight.tolFeas = 1e-9;
    tight.solve();
    EXPECT_EQ(tight.ifail, 0);
    EXPECT_LE(hs::violation(tight.p, tight.X.data()), 1e-9);
    EXPECT_GT(tight.nfunc(), loose.nfunc());
    EXPECT_NEAR(tight.F[0], tight.p.optimum, 1e-6 * tight.p.optimum);
}

TEST(SqpCore, SuccessIsReportedOnlyAtAKktPoint) {
    // Tiny parallel steps on Rosenbrock-type valleys used to damp the BFGS matrix in a
    // direction of negative curvature again and again, until rounding left it indefinite and
    // d'Cd came out slightly negative; hs108 gets there with one point per step. The matrix is
    // then reset and the run goes on to the solution, where the gradient is balanced by the
    // active bounds and constraints.
    struct Case {
        const char* name;
        int parallel;
    } cases[] = {{"hs001", 3}, {"hs001", 4}, {"hs005", 3}, {"hs005", 4}, {"hs108", 1}};
    for (const Case& c : cases) {
        CoreRun run(problem(c.name), c.parallel);
        run.solve();
        EXPECT_EQ(run.ifail, 0) << c.name << " L = " << c.parallel;
        EXPECT_NEAR(run.F[0], run.p.optimum, 1e-6) << c.name << " L = " << c.parallel;
        run.gradients();
        for (int i = 0; i < run.n; ++i) {
            double gl = run.DF[i] - run.U[run.m + i] - run.U[run.m + run.n + i];
            for (int j = 0; j < run.m; ++j) gl -= run.U[j] * run.DG[j + i * run.mmax];
            // Rosenbrock's curvature near 1000 at the solution makes a distance of 1e-7
            // a gradient of 1e-4.
            EXPECT_NEAR(gl, 0.0, 1e-3) << c.name << " L = " << c.parallel << " x" << i;
        }
        for (int j = 0; j < run.m + 2 * run.n; ++j) EXPECT_GE(run.U[j], -1e-8) << c.name;
    }
}

TEST(SqpCore, StartOnTheBoundsIsMovedOrRejected) {
    {
        CoreRun run(problem("hs035"));
        run.X[1] = run.XL[1] - 1e-16;  // below the bound by less than EPS
        run.solve();
        EXPECT_EQ(run.ifail, 0);
    }
    {
        ReportUnit unit(kUnit);
        CoreRun run(problem("hs035"));
        run.iprint = 4;
        run.X[1] = run.XL[1] - 1e-10;
        run.values(0);
        run.gradients();
        run.call();
        EXPECT_EQ(run.ifail, 8);
        EXPECT_NE(unit.text().find(" *** ERROR 8: Starting value no.     2 violates bound"),
                  std::string::npos);
    }
}

TEST(SqpCore, InvalidInputGivesItsCodeAndNamesTheParameter) {
    struct Case {
        const char* name;
        void (*apply)(CoreRun&);
        int code;
        const char* line;
    } cases[] = {
        {"L", [](CoreRun& r) { r.L = 0; }, 6, " *** ERROR 6: Wrong input parameter L:     0"},
        {"N", [](CoreRun& r) { r.nmax = r.n; }, 6, "Wrong input parameter N:     3"},
        {"M", [](CoreRun& r) { r.m = -1; }, 6, "Wrong input parameter M:    -1"},
        {"ME", [](CoreRun& r) { r.me = 2; }, 6, "Wrong input parameter ME:     2"},
        {"MNN2", [](CoreRun& r) { r.mnn2 = 8; }, 6, "Wrong input parameter MNN2:     8"},
        {"IPRINT", [](CoreRun& r) { r.iprint = 5; }, 9,
         "ERROR 9: Wrong input parameter IPRINT:     5"},
        {"MODE", [](CoreRun& r) { r.mode = 2; }, 9, "Wrong input parameter MODE:     2"},
        {"MAX_NM", [](CoreRun& r) { r.maxNm = 51; }, 9, "Wrong input parameter MAX_NM:    51"},
        {"MAXFUN", [](CoreRun& r) { r.maxfun = 51; }, 9, "Wrong input parameter MAXFUN:    51"},
        {"MAXIT", [](CoreRun& r) { r.maxit = -1; }, 9, "Wrong input parameter MAXIT:    -1"},
        {"IOUT", [](CoreRun& r) { r.iout = 0, r.iprint = 0; }, 9, ""},
        {"IFAIL", [](CoreRun& r) { r.ifail = -3; }, 9, "Wrong input parameter IFAIL:    -3"},
        {"STPMIN", [](CoreRun& r) { r.stpmin = -1.0; }, 9, "Wrong input parameter STPMIN: "},
        {"TOL_NM", [](CoreRun& r) { r.tolNm = -1.0; }, 9, "Wrong input parameter TOL_NM: "},
        {"TOL_FEAS", [](CoreRun& r) { r.tolFeas = -1.0; }, 9, "Wrong input parameter TOL_FEAS: "},
        {"TOL_FEAS NaN", [](CoreRun& r) { r.tolFeas = std::nan(""); }, 9,
         "Wrong input parameter TOL_FEAS: "},
        {"ACCQP", [](CoreRun& r) { r.accqp = -1.0; }, 9, "Wrong input parameter ACCQP: "},
        {"ACC", [](CoreRun& r) { r.acc = 0.0; }, 9, "Wrong input parameter ACC: "},
        {"LWA", [](CoreRun& r) { r.lwa = varno::SqpWorkLayout::required(1, 3, 1) - 1; }, 5,
         " *** ERROR 5: Length of WA too short, should be at least       142"},
        {"LKWA", [](CoreRun& r) { r.lkwa = varno::kwa::kQpIntegerWork - 1; }, 5,
         "Length of KWA too short, should be at least 10"},
        {"LACTIV", [](CoreRun& r) { r.lactiv = varno::SqpActiveLayout::length(1) - 1; }, 5,
         "Length of ACTIVE too short, should be at least      12"},
    };
    for (const Case& c : cases) {
        ReportUnit unit(kUnit);
        CoreRun run(problem("hs035"));  // N = 3, M = 1
        run.iprint = 4;
        run.values(0);
        run.gradients();
        c.apply(run);
        const int passed = run.ifail;
        run.call();
        EXPECT_EQ(run.ifail, c.code) << c.name;
        const std::string text = unit.text();
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
        // Only the work-space checks come after the header.
        EXPECT_EQ(text.find("START OF THE SEQUENTIAL") != std::string::npos, c.code == 5) << c.name;
        (void)passed;
    }
    // With the report off nothing is written, whatever the outcome.
    ReportUnit unit(kUnit);
    CoreRun run(problem("hs035"));
    run.acc = 0.0;
    run.solve();
    EXPECT_EQ(run.ifail, 9);
    CoreRun good(problem("hs043"));
    good.solve();
    EXPECT_EQ(good.ifail, 0);
    EXPECT_EQ(unit.text(), "");
}

std::string reportOf(CoreRun& run) {
    ReportUnit unit(kUnit);
    run.iprint = 4;
    run.solve();
    return unit.text();
}

TEST(SqpReport, VectorsStandFourToALineAfterNineBlanks) {
    // N = 2, M = 0: the variables on one line, the four bound estimates on one line.
    CoreRun two(problem("hs005"));
    const std::vector<std::string> a = sqptest::lines(reportOf(two));
    const int x = sqptest::find(a, "Variable:  X =");
    ASSERT_GE(x, 0);
    EXPECT_TRUE(sqptest::isValueLine(a[x + 1], 2)) << a[x + 1];
    EXPECT_EQ(a[x - 1].find("        Function value:  F(X) ="), 0u);
    const int u = sqptest::find(a, "Multipliers:  U =", x);
    ASSERT_GE(u, 0);
    EXPECT_TRUE(sqptest::isValueLine(a[u + 1], 4)) << a[u + 1];
    EXPECT_EQ(sqptest::find(a, "Constraints: G(X) ="), -1);

    // N = 5: four values, then one.
    CoreRun five(problem("hs045"));
    const std::vector<std::string> b = sqptest::lines(reportOf(five));
    const int x5 = sqptest::find(b, "Variable:  X =");
    ASSERT_GE(x5, 0);
    EXPECT_TRUE(sqptest::isValueLine(b[x5 + 1], 4)) << b[x5 + 1];
    EXPECT_TRUE(sqptest::isValueLine(b[x5 + 2], 1)) << b[x5 + 2];
    EXPECT_NE(sqptest::find(b, "     Iteration    0"), -1);
}

TEST(SqpReport, HeaderAndFinalAnalysisOfAConvergedRun) {
    CoreRun run(problem("hs035"));
    const std::vector<std::string> r = sqptest::lines(reportOf(run));
    ASSERT_EQ(run.ifail, 0);
    const int start =
        sqptest::find(r, "     START OF THE SEQUENTIAL QUADRATIC PROGRAMMING ALGORITHM");
    ASSERT_GE(start, 4);
    EXPECT_EQ(r[start - 1], "    " + std::string(68, '-'));
    EXPECT_NE(sqptest::find(r, "        N      =    3"), -1);
    EXPECT_NE(sqptest::find(r, "        MAXFUN =   10"), -1);
    EXPECT_NE(sqptest::find(r, "        ACCQP  ="), -1);
    const int best = sqptest::find(r, " --- Final Convergence Analysis at Best Iterate ---");
    ASSERT_GE(best, 0);
    EXPECT_EQ(sqptest::find(r, "Last Iterate"), -1);
    EXPECT_NE(sqptest::find(r, "        Best result at iteration:      ITER  =", best), -1);
    const char* blocks[] = {
        "Objective function value:      F(X)  =", "Approximation of solution:     X     =",
        "Approximation of multipliers:  U     =", "Constraint values:             G(X)  =",
        "Distance from lower bound:     XL-X  =", "Distance from upper bound:     XU-X  =",
        "Number of function calls:      NFUNC =", "Number of gradient calls:      NGRAD =",
        "Number of calls of QP solver:  NQL   ="};
    int at = best;
    for (const char* block : blocks) {
        const int next = sqptest::find(r, block, at);
        EXPECT_GT(next, at) << block;
        at = std::max(at, next);
    }
    EXPECT_NE(sqptest::find(r, "        Line search successful after"), -1);
    EXPECT_NE(sqptest::find(r, "Karush-Kuhn-Tucker optimality condition:         KKT ="), -1);
}

TEST(SqpReport, IterationLimitWritesLastThenBestIterate) {
    CoreRun run(problem("hs038"));
    run.maxit = 4;
    const std::string text = reportOf(run);
    ASSERT_EQ(run.ifail, 1);
    const std::vector<std::string> r = sqptest::lines(text);
    const int error = sqptest::find(r, " *** ERROR 1: More than MAXIT iterations");
    const int last = sqptest::find(r, "Final Convergence Analysis at Last Iterate");
    const int best = sqptest::find(r, "Final Convergence Analysis at Best Iterate");
    const int counters = sqptest::find(r, "Number of function calls:");
    ASSERT_GE(error, 0);
    EXPECT_GT(last, error);
    EXPECT_GT(best, last);
    EXPECT_GT(counters, best);
    // The counters follow the best iterate only.
    EXPECT_EQ(sqptest::find(r, "Number of function calls:", counters + 1), -1);
}

TEST(SqpCore, InconsistentLinearisationIsRelaxedByDelta) {
    // At x = 0 the constraint x^2 - 1 >= 0 linearises to -1 >= 0: the first subproblem has no
    // solution and the relaxed one in (d, DELTA) takes over; the run still reaches x = 2.
    const hs::Problem p{"delta",
                        1,
                        1,
                        0,
                        {-3},
                        {3},
                        {0},
                        {2},
                        0.0,
                        [](const double* x) { return (x[0] - 2.0) * (x[0] - 2.0); },
                        [](const double* x, double* g) { g[0] = x[0] * x[0] - 1.0; }};
    CoreRun run(p);
    const std::string text = reportOf(run);
    EXPECT_EQ(run.ifail, 0);
    EXPECT_NEAR(run.X[0], 2.0, 1e-6);
    EXPECT_NE(text.find("Additional variable to prevent inconsistency:  DELTA ="),
              std::string::npos);
    EXPECT_NE(text.find("Penalty parameter for DELTA:  RHO ="), std::string::npos);
    EXPECT_GT(run.nql(), run.ngrad());  // the relaxed subproblem was solved as well
}

TEST(SqpCore, InfeasibleProblemFallsBackToTheAugmentedLagrangianDirection) {
    // x >= 1 and x <= -1 cannot both hold: DELTA stays 1 whatever its penalty, and the
    // direction comes from the merit function instead. The run ends with a failure code.
    const hs::Problem p{"infeasible",
                        1,
                        2,
                        0,
                        {-3},
                        {3},
                        {0},
                        {0},
                        0.0,
                        [](const double* x) { return x[0] * x[0]; },
                        [](const double* x, double* g) {
                            g[0] = x[0] - 1.0;
                            g[1] = -1.0 - x[0];
                        }};
    CoreRun run(p);
    run.maxit = 20;
    const std::string text = reportOf(run);
    EXPECT_GT(run.ifail, 0);
    EXPECT_NE(text.find(" *** WARNING: Augmented Lagrangian search direction"), std::string::npos);
    EXPECT_NE(text.find("Final Convergence Analysis at Best Iterate"), std::string::npos);
}

TEST(SqpCore, NonFiniteValuesEndTheRunWithoutHanging) {
    CoreRun run(problem("hs035"));
    run.solve([](CoreRun& r) {
        r.F[0] = std::nan("");
        r.G[0] = std::numeric_limits<double>::infinity();
    });
    EXPECT_EQ(run.ifail, 4);
    EXPECT_EQ(run.valueRequests, 2 * run.maxfun);
}

TEST(SqpWorkLayout, BlocksFitBeforeTheQuadraticSolversArea) {
    for (int m = 0; m <= 6; ++m) {
        for (int n = 1; n <= 6; ++n) {
            const int mmax = std::max(m, 1);
            const varno::SqpWorkLayout layout(m, n, mmax);
            EXPECT_LE(layout.end, layout.qpArea) << m << " " << n;
            EXPECT_EQ(layout.qpArea, 5 * m + 23 * n + mmax + 67);
            EXPECT_EQ(layout.qpWork, layout.qpArea + mmax + 40);
            // The lengths the method allocates, pinned to the formulas they have always had.
            const int nmax = n + 1;
            const int lwa = varno::SqpWorkLayout::realWorkLength(m, n, mmax, nmax);
            EXPECT_EQ(lwa, (3 * nmax * nmax) / 2 + 10 * nmax + 23 * n + 5 * m + 4 * mmax + 151);
            EXPECT_EQ(varno::SqpWorkLayout::integerWorkLength(n), n + 11);
            EXPECT_EQ(varno::SqpActiveLayout::length(m), 2 * m + 10);
            // The method's work array leaves the quadratic solver what it asks for, and its
            // array ends the unused tail before the end of WA.
            const int qp = varno::SqpWorkLayout::qpWorkLength(lwa, m, n, mmax);
            EXPECT_GE(qp, 1 + mmax + (3 * nmax * nmax) / 2 + 10 * nmax + m);
            EXPECT_EQ(layout.qpWork + qp - 1, lwa - varno::SqpWorkLayout::kUnusedTail);
            // The two flag blocks and the two named slots of ACTIVE lie inside it, apart.
            const int lactiv = varno::SqpActiveLayout::length(m);
            EXPECT_EQ(varno::SqpActiveLayout::meritFlag(m, 1),
                      varno::SqpActiveLayout::subproblemFlag(m) + 1);
            EXPECT_GT(varno::SqpActiveLayout::stepAccepted(m),
                      varno::SqpActiveLayout::meritFlag(m, m));
            EXPECT_LT(varno::SqpActiveLayout::stepAccepted(m),
                      varno::SqpActiveLayout::fallbackMode(m));
            EXPECT_LE(varno::SqpActiveLayout::fallbackMode(m), lactiv);
        }
    }
}

}  // namespace
