// Tests of the dual active-set QP solver. Solutions are checked against the KKT conditions
// and, on small problems, against the best feasible point of a brute-force enumeration of
// active sets solved with LAPACK.

#include "methods/sqp/ql_solver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "methods/sqp/ql_state.h"
#include "tests/sqp/ql_random_qp.h"

extern "C" void dgesv_(const int* n,
                       const int* nrhs,
                       double* a,
                       const int* lda,
                       int* ipiv,
                       double* b,
                       const int* ldb,
                       int* info);

namespace {

using varno::qlSolve;
using varno::QlWorkLayout;

constexpr double kEps = 1e-11;  // the tolerance the SQP method hands to the solver
using ql_test::kNaN;
using ql_test::Qp;
using ql_test::randomQp;
using ql_test::uniform;

struct Result {
    int ifail = -99;
    std::vector<double> x, u;
};

struct WorkSizes {
    int lwar = -1, liwar = -1, mnn = -1;  // -1: the smallest accepted
};

Result solve(Qp& qp, double eps = kEps, WorkSizes sizes = {}) {
    const int lwar =
        sizes.lwar >= 0 ? sizes.lwar : int(QlWorkLayout::requiredLength(qp.m, qp.mmax, qp.nmax));
    const int liwar = sizes.liwar >= 0 ? sizes.liwar : qp.n;
    const int mnn = sizes.mnn >= 0 ? sizes.mnn : qp.m + 2 * qp.n;
    std::vector<double> war(std::max(lwar, 1), kNaN);
    std::vector<int> iwar(std::max(liwar, 1), -7);
    Result r;
    r.x.assign(qp.n, kNaN);
    r.u.assign(std::max(mnn, 1), -12345.0);
    std::vector<double> b = qp.b;
    b.resize(std::max(qp.m, 1));
    qlSolve(qp.m, qp.me, qp.mmax, qp.n, qp.nmax, mnn, qp.c.data(), qp.d.data(), qp.a.data(),
            b.data(), qp.xl.data(), qp.xu.data(), r.x.data(), r.u.data(), eps, r.ifail, war.data(),
            lwar, iwar.data(), liwar);
    return r;
}

// Largest violations of the KKT conditions, each relative to the size of its terms.
struct Kkt {
    double stationarity = 0, primal = 0, dual = 0, complementarity = 0;
};

Kkt kktResiduals(const Qp& qp, const Result& r) {
    Kkt k;
    const int n = qp.n, m = qp.m;
    for (int i = 0; i < n; ++i) {
        double g = qp.d[i], size = std::fabs(qp.d[i]);
        for (int l = 0; l < n; ++l) {
            g += qp.C(i, l) * r.x[l];
            size += std::fabs(qp.C(i, l) * r.x[l]);
        }
        for (int j = 0; j < m; ++j) {
            g -= r.u[j] * qp.A(j, i);
            size += std::fabs(r.u[j] * qp.A(j, i));
        }
        g -= r.u[m + i] - r.u[m + n + i];
        size += std::fabs(r.u[m + i]) + std::fabs(r.u[m + n + i]);
        k.stationarity = std::max(k.stationarity, std::fabs(g) / (1.0 + size));
    }
    for (int j = 1; j <= m + 2 * n; ++j) {
        const double v = qp.value(j, r.x);
        double size = 1.0;
        if (j <= m) {
            size += std::fabs(qp.b[j - 1]);
            for (int i = 0; i < n; ++i) size += std::fabs(qp.A(j - 1, i) * r.x[i]);
        } else {
            size += std::fabs(r.x[(j - m - 1) % n]);
        }
        const double violation = j <= qp.me ? std::fabs(v) : std::max(0.0, -v);
        k.primal = std::max(k.primal, violation / size);
        if (j > qp.me) k.dual = std::max(k.dual, -r.u[j - 1]);
        k.complementarity = std::max(
            k.complementarity, std::fabs(r.u[j - 1] * v) / (size * (1.0 + std::fabs(r.u[j - 1]))));
    }
    return k;
}

// Tolerances of the KKT check, relative to the size of the terms of each condition. The
// refinement pass puts x on its active constraints to within a few roundings of their terms,
// which the feasibility and complementarity tolerance holds it to.
constexpr double kStationarityTol = 1e-12;
constexpr double kFeasibilityTol = 4e-15;

void expectKkt(const Qp& qp,
               const Result& r,
               const std::string& what,
               double feasibilityTol = kFeasibilityTol) {
    ASSERT_EQ(r.ifail, 0) << what;
    const Kkt k = kktResiduals(qp, r);
    EXPECT_LT(k.stationarity, kStationarityTol) << what;
    EXPECT_LT(k.primal, feasibilityTol) << what;
    EXPECT_LE(k.dual, 0.0) << what;
    EXPECT_LT(k.complementarity, feasibilityTol) << what;
}

// For a failure with an inconsistency code: the named constraint exists and is violated at
// the returned point by more than the tolerance, measured along its unit normal.
void expectNamedViolation(const Qp& qp, const Result& r, const std::string& what) {
    ASSERT_GT(r.ifail, 100) << what;
    const int k = r.ifail - 100;
    ASSERT_LE(k, qp.m + 2 * qp.n) << what;
    double norm = 1.0;
    if (k <= qp.m) {
        double sum = 0.0;
        for (int i = 0; i < qp.n; ++i) sum += qp.A(k - 1, i) * qp.A(k - 1, i);
        norm = std::sqrt(sum);
    }
    const double v = qp.value(k, r.x) / norm;
    EXPECT_GT(k <= qp.me ? std::fabs(v) : -v, kEps) << what << ": constraint " << k;
}

enum class Equalities { kNone, kSome, kAll };

struct Family {
    const char* name;
    int maxN, maxM;
    Equalities equalities;
    double rowScaleDecades;  // rows scaled by 10^u, u uniform in +-this
    int count;
    long seed;
};

TEST(QlSolver, RandomFamiliesSatisfyKkt) {
    const Family families[] = {
        {"bounds only", 30, 0, Equalities::kNone, 0.0, 40, 11},
        {"bounds and inequalities", 30, 40, Equalities::kNone, 0.0, 60, 12},
        {"with equalities", 30, 40, Equalities::kSome, 0.0, 60, 13},
        {"many constraints, few variables", 4, 40, Equalities::kSome, 0.0, 40, 14},
        {"equalities only", 30, 30, Equalities::kAll, 0.0, 30, 15},
        {"badly scaled rows", 30, 40, Equalities::kSome, 4.0, 40, 16},
    };
    for (const Family& f : families) {
        srand48(f.seed);
        for (int trial = 0; trial < f.count; ++trial) {
            const int n = 1 + int(drand48() * f.maxN);
            int m = f.maxM == 0 ? 0 : int(drand48() * (f.maxM + 1));
            int me = 0;
            if (f.equalities == Equalities::kSome) me = std::min(m, int(drand48() * (n / 2 + 1)));
            if (f.equalities == Equalities::kAll) me = m = std::min(m, n);
            // From mostly interior solutions to vertices.
            Qp qp = randomQp(n, m, me, uniform(0.05, 5.0));
            for (int j = 0; j < m; ++j) {
                const double scale = std::pow(10.0, uniform(-f.rowScaleDecades, f.rowScaleDecades));
                for (int i = 0; i < n; ++i) qp.A(j, i) *= scale;
                qp.b[j] *= scale;
            }
            const std::vector<double> cBefore = qp.c;
            const Result r = solve(qp);
            expectKkt(qp, r,
                      std::string(f.name) + " trial " + std::to_string(trial) +
                          " n=" + std::to_string(n) + " m=" + std::to_string(m) +
                          " me=" + std::to_string(me));
            EXPECT_EQ(std::memcmp(cBefore.data(), qp.c.data(), cBefore.size() * sizeof(double)), 0);
        }
    }
}

// The optimum by enumeration: every set of at most n constraints is held as equalities, the
// KKT system solved with LAPACK, and the lowest objective among the feasible solutions kept.
// Some linearly independent subset of the constraints active at the optimum carries its
// multipliers, so the optimum is among the candidates.
double bruteForceOptimum(const Qp& qp) {
    const int n = qp.n, total = qp.m + 2 * qp.n;
    double best = std::numeric_limits<double>::infinity();
    for (unsigned mask = 0; mask < (1u << total); ++mask) {
        std::vector<int> set;
        for (int k = 1; k <= total; ++k)
            if (mask & (1u << (k - 1))) set.push_back(k);
        if (int(set.size()) > n) continue;
        const int q = int(set.size()), dim = n + q;
        std::vector<double> kkt(size_t(dim) * dim, 0.0), rhs(dim, 0.0);
        auto K = [&](int i, int j) -> double& { return kkt[i + size_t(j) * dim]; };
        for (int i = 0; i < n; ++i) {
            for (int l = 0; l < n; ++l) K(i, l) = qp.C(i, l);
            rhs[i] = -qp.d[i];
        }
        std::vector<double> zero(n, 0.0);
        for (int p = 0; p < q; ++p) {
            const int k = set[p];
            for (int i = 0; i < n; ++i) {
                std::vector<double> e(n, 0.0);
                e[i] = 1.0;
                // Normal entry i: value(k, e_i) - value(k, 0).
                const double entry = qp.value(k, e) - qp.value(k, zero);
                K(i, n + p) = -entry;
                K(n + p, i) = entry;
            }
            rhs[n + p] = -qp.value(k, zero);
        }
        std::vector<int> ipiv(dim);
        int info = 0, one = 1;
        dgesv_(&dim, &one, kkt.data(), &dim, ipiv.data(), rhs.data(), &dim, &info);
        if (info != 0) continue;
        std::vector<double> x(rhs.begin(), rhs.begin() + n);
        bool feasible = true;
        for (int k = 1; k <= total && feasible; ++k) {
            const double v = qp.value(k, x);
            feasible = k <= qp.me ? std::fabs(v) < 1e-9 : v > -1e-9;
        }
        if (feasible) best = std::min(best, qp.objective(x));
    }
    return best;
}

TEST(QlSolver, MatchesBruteForceEnumerationOnSmallProblems) {
    // Half of the problems have their constraints shifted at random, which makes many of them
    // infeasible: the enumeration then finds no feasible candidate, and the solver must name a
    // constraint that is violated at the point it returns.
    srand48(21);
    int infeasible = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 1 + int(drand48() * 4);
        const int m = int(drand48() * 7);
        const int me = std::min(m, int(drand48() * 3));
        Qp qp = randomQp(n, m, me, uniform(0.1, 3.0));
        if (trial % 2 == 1) {
            for (double& bj : qp.b) bj -= uniform(0.0, 3.0);
        }
        const std::string what = "trial " + std::to_string(trial) + " n=" + std::to_string(n) +
                                 " m=" + std::to_string(m) + " me=" + std::to_string(me);
        const Result r = solve(qp);
        const double expected = bruteForceOptimum(qp);
        if (std::isfinite(expected)) {
            expectKkt(qp, r, what);
            EXPECT_NEAR(qp.objective(r.x), expected, 1e-9 * (1.0 + std::fabs(expected))) << what;
            continue;
        }
        ++infeasible;
        expectNamedViolation(qp, r, what);
    }
    EXPECT_GT(infeasible, 10) << "the shifted problems should exercise the inconsistent path";
}

TEST(QlSolver, UnconstrainedMinimiserInsideTheBounds) {
    // C = [[4, 1], [1, 3]], D = (-1, -2): minimiser (1/11, 7/11), well inside [-1, 1]^2.
    Qp qp(2, 0, 0);
    qp.C(0, 0) = 4.0, qp.C(0, 1) = 1.0, qp.C(1, 0) = 1.0, qp.C(1, 1) = 3.0;
    qp.d = {-1.0, -2.0};
    qp.xl = {-1.0, -1.0};
    qp.xu = {1.0, 1.0};
    const Result r = solve(qp);
    ASSERT_EQ(r.ifail, 0);
    EXPECT_NEAR(r.x[0], 1.0 / 11.0, 1e-14);
    EXPECT_NEAR(r.x[1], 7.0 / 11.0, 1e-14);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.u[k], 0.0) << k;
}

// Degenerate sets of constraints that still have a solution.
TEST(QlSolver, LinearlyDependentConstraints) {
    struct Case {
        const char* name;
        int me;
        std::vector<std::vector<double>> rows;  // a_j and then B_j
    };
    // min 1/2 |x|^2 - 3 x1 - 3 x2 - x3: the constraints below all cut off the unconstrained
    // minimiser (3, 3, 1).
    const Case cases[] = {
        {"duplicate inequality", 0, {{-1, -1, 0, 2}, {-1, -1, 0, 2}}},
        {"scaled copy", 0, {{-1, -1, 0, 2}, {-3, -3, 0, 6}}},
        {"sum of two active ones", 0, {{-1, 0, 0, 1}, {0, -1, 0, 1}, {-1, -1, 0, 2}}},
        {"equality repeated", 2, {{1, 1, 1, -2}, {2, 2, 2, -4}}},
        {"equality and an inequality on it", 1, {{1, 1, 0, -1}, {-1, -1, 0, 1}}},
        {"more active than variables",
         0,
         {{-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 0.5}, {-1, -1, -1, 2.5}, {-1, -1, 0, 2}}},
    };
    for (const Case& cs : cases) {
        Qp qp(3, int(cs.rows.size()), cs.me);
        qp.d = {-3.0, -3.0, -1.0};
        for (int j = 0; j < qp.m; ++j) {
            for (int i = 0; i < 3; ++i) qp.A(j, i) = cs.rows[j][i];
            qp.b[j] = cs.rows[j][3];
        }
        const Result r = solve(qp);
        expectKkt(qp, r, cs.name);
        EXPECT_NEAR(qp.objective(r.x), bruteForceOptimum(qp), 1e-10) << cs.name;
    }
}

TEST(QlSolver, NearlyDependentConstraints) {
    // Most rows are combinations of two earlier rows plus a perturbation of 1e-10 to 1e-14:
    // the active sets are independent only just, with pivots far below the tolerance and
    // multipliers up to 1e11, and the removal of a constraint must keep the factorisation
    // exact. The right-hand sides either make the problem feasible at a random point or are
    // combined like the rows, which leaves many problems inconsistent. A solution may leave
    // a row violated within the tolerance, which bounds its feasibility check.
    for (bool combineRhs : {false, true}) {
        srand48(combineRhs ? 78 : 77);
        int solved = 0;
        for (int trial = 0; trial < 400; ++trial) {
            const int n = 2 + int(drand48() * 8), m = 2 + int(drand48() * 12);
            Qp qp = randomQp(n, m, 0, uniform(0.5, 5.0));
            std::vector<double> x0(n);
            for (int i = 0; i < n; ++i) x0[i] = uniform(qp.xl[i], qp.xu[i]);
            for (int j = 1; j < m; ++j) {
                if (drand48() < 0.4) continue;
                const int s1 = int(drand48() * j), s2 = int(drand48() * j);
                const double f1 = uniform(-1, 1), f2 = uniform(-1, 1);
                const double perturbation = std::pow(10.0, -uniform(10.0, 14.0));
                for (int i = 0; i < n; ++i) {
                    qp.A(j, i) =
                        f1 * qp.A(s1, i) + f2 * qp.A(s2, i) + perturbation * uniform(-1, 1);
                }
                qp.b[j] = f1 * qp.b[s1] + f2 * qp.b[s2] + perturbation * uniform(-1, 1);
            }
            if (!combineRhs) {
                for (int j = 0; j < m; ++j) {
                    double ax = 0.0;
                    for (int i = 0; i < n; ++i) ax += qp.A(j, i) * x0[i];
                    qp.b[j] = -ax + (drand48() < 0.5 ? 0.0 : uniform(0.0, 0.1));
                }
            }
            const std::string what = std::string(combineRhs ? "combined" : "feasible") + " trial " +
                                     std::to_string(trial);
            const Result r = solve(qp);
            if (r.ifail == 0 || !combineRhs) {
                expectKkt(qp, r, what, 2.0 * kEps);
                ++solved;
            } else {
                expectNamedViolation(qp, r, what);
            }
        }
        EXPECT_GT(solved, 200);
    }
}

TEST(QlSolver, InconsistentConstraintsNameTheConstraint) {
    struct Case {
        const char* name;
        int me;
        std::vector<std::vector<double>> rows;  // a_j and then B_j
        double xu1;
        int expected;
    };
    // Two variables, C = I, D = 0; M = rows, so bounds are numbered from M + 1.
    const Case cases[] = {
        {"x1 >= 1 and x1 <= 0", 0, {{1, 0, -1}, {-1, 0, 0}}, 1e3, 102},
        {"x1 + x2 = 1 and x1 + x2 = 2", 2, {{1, 1, -1}, {1, 1, -2}}, 1e3, 101},
        {"x1 >= 1 against the upper bound 0.5", 0, {{1, 0, -1}}, 0.5, 100 + 1 + 2 + 1},
        {"crossed bounds of x1", 0, {{1, 0, -1}}, -2e3, 100 + 1 + 2 + 1},
    };
    for (const Case& cs : cases) {
        Qp qp(2, int(cs.rows.size()), cs.me);
        for (int j = 0; j < qp.m; ++j) {
            for (int i = 0; i < 2; ++i) qp.A(j, i) = cs.rows[j][i];
            qp.b[j] = cs.rows[j][2];
        }
        qp.xu[0] = cs.xu1;
        const Result r = solve(qp);
        EXPECT_EQ(r.ifail, cs.expected) << cs.name;
        EXPECT_EQ(r.u[0], -12345.0) << cs.name << ": U is written only on success";
    }
}

TEST(QlSolver, AllZeroRow) {
    // Constraint 2 reads 0 x + B >= 0: B = -0.5 can never hold, B = 0.5 always holds.
    for (double bz : {-0.5, 0.5}) {
        Qp qp(2, 2, 0);
        qp.d = {-2.0, 0.0};
        qp.A(0, 0) = -1.0, qp.b[0] = 1.0;  // x1 <= 1
        qp.b[1] = bz;
        const Result r = solve(qp);
        if (bz < 0.0) {
            EXPECT_EQ(r.ifail, 102);
            EXPECT_TRUE(std::isnan(r.x[0])) << "returned before touching anything";
        } else {
            expectKkt(qp, r, "always satisfied zero row");
            EXPECT_NEAR(r.x[0], 1.0, 1e-14);
            EXPECT_EQ(r.u[1], 0.0);
        }
    }
}

// After a diagonal repair the solver solves the problem with C + delta I for some delta > 0;
// its KKT residual with the caller's C is then -delta x. Returns the least-squares delta and
// the largest deviation from that form.
double repairShift(const Qp& qp, const Result& r, double& deviation) {
    std::vector<double> res(qp.n);
    double rx = 0.0, xx = 0.0;
    for (int i = 0; i < qp.n; ++i) {
        double g = qp.d[i];
        for (int l = 0; l < qp.n; ++l) g += qp.C(i, l) * r.x[l];
        for (int j = 0; j < qp.m; ++j) g -= r.u[j] * qp.A(j, i);
        res[i] = g - r.u[qp.m + i] + r.u[qp.m + qp.n + i];
        rx += res[i] * r.x[i];
        xx += r.x[i] * r.x[i];
    }
    const double delta = -rx / xx;
    deviation = 0.0;
    for (int i = 0; i < qp.n; ++i)
        deviation = std::max(deviation, std::fabs(res[i] + delta * r.x[i]));
    return delta;
}

TEST(QlSolver, NotPositiveDefiniteMatrixIsRepairedAndRestored) {
    struct Case {
        const char* name;
        double c[3][3];
    };
    const Case cases[] = {
        {"zero diagonal entry", {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
        {"singular 2 by 2 block", {{1, 1, 0}, {1, 1, 0}, {0, 0, 1}}},
        {"singular with definite 2 by 2 blocks", {{1, 1, 0}, {1, 2, 1}, {0, 1, 1}}},
        {"indefinite", {{1, 0, 0}, {0, -1, 0}, {0, 0, 2}}},
        {"all zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& cs : cases) {
        // min 1/2 x'Cx - x1 - x2 - x3 over [-5, 5] x [-5, 2] x [-5, 5], with and without an
        // inconsistent constraint; C must come back unchanged on both paths.
        for (bool inconsistent : {false, true}) {
            Qp qp(3, 1, 0);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) qp.C(i, k) = cs.c[i][k];
            qp.d = {-1.0, -1.0, -1.0};
            qp.xl = {-5.0, -5.0, -5.0};
            qp.xu = {5.0, 2.0, 5.0};
            qp.A(0, 0) = inconsistent ? 1.0 : 0.0;
            qp.b[0] = inconsistent ? -6.0 : 0.0;  // x1 >= 6 against x1 <= 5
            const std::vector<double> before = qp.c;
            const Result r = solve(qp);
            EXPECT_EQ(std::memcmp(before.data(), qp.c.data(), before.size() * sizeof(double)), 0)
                << cs.name;
            if (inconsistent) {
                // Either of the two conflicting constraints may be the one found inconsistent: the
                // general constraint (1) or the upper bound of x1 (M + N + 1 = 5).
                EXPECT_TRUE(r.ifail == 101 || r.ifail == 105) << cs.name << ": " << r.ifail;
                continue;
            }
            ASSERT_EQ(r.ifail, 0) << cs.name;
            const Kkt k = kktResiduals(qp, r);
            EXPECT_LT(k.primal, kFeasibilityTol) << cs.name;
            EXPECT_LE(k.dual, 0.0) << cs.name;
            EXPECT_LT(k.complementarity, kFeasibilityTol) << cs.name;
            double deviation = 0.0;
            const double delta = repairShift(qp, r, deviation);
            EXPECT_GE(delta, 2.0 * kEps * (1.0 - 1e-3)) << cs.name;
            EXPECT_LT(deviation, 1e-12) << cs.name;
        }
    }
}

TEST(QlSolver, RelaxedInfeasibleSubproblemsAreSolved) {
    // The SQP method relaxes an inconsistent linearisation with one more variable delta in
    // [0, 1]: a_j'd + (1 - delta) g_j >= 0, penalised by rho delta^2 / 2. delta = 1, d = 0 is
    // always feasible, so the relaxed problem must be solved whatever the original one.
    srand48(31);
    int inconsistent = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const int n = 1 + int(drand48() * 20), m = 1 + int(drand48() * 30);
        Qp qp = randomQp(n, m, 0, uniform(0.1, 3.0));
        for (int i = 0; i < n; ++i) {
            // Bounds around d = 0, as the distances of the iterate from its bounds.
            qp.xl[i] = -uniform(0.0, 1.0);
            qp.xu[i] = uniform(0.0, 1.0);
        }
        for (double& bj : qp.b) bj = uniform(-3.0, 1.0);
        const Result plain = solve(qp);
        if (plain.ifail > 100) ++inconsistent;

        Qp relaxed(n + 1, m, 0, 0);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < n; ++k) relaxed.C(i, k) = qp.C(i, k);
            relaxed.C(i, n) = relaxed.C(n, i) = 0.0;
            for (int j = 0; j < m; ++j) relaxed.A(j, i) = qp.A(j, i);
            relaxed.d[i] = qp.d[i];
            relaxed.xl[i] = qp.xl[i];
            relaxed.xu[i] = qp.xu[i];
        }
        relaxed.C(n, n) = std::pow(10.0, uniform(0.0, 6.0));
        relaxed.d[n] = 0.0;
        relaxed.xl[n] = 0.0;
        relaxed.xu[n] = 1.0;
        for (int j = 0; j < m; ++j) {
            relaxed.A(j, n) = -qp.b[j];
            relaxed.b[j] = qp.b[j];
        }
        expectKkt(relaxed, solve(relaxed), "trial " + std::to_string(trial));
    }
    EXPECT_GT(inconsistent, 5) << "most of the unrelaxed problems should be inconsistent";
}

TEST(QlSolver, ShortWorkArraysAndBadDimensions) {
    Qp qp = Qp(3, 2, 1);
    const int lwar = int(QlWorkLayout::requiredLength(qp.m, qp.mmax, qp.nmax));
    const WorkSizes cases[] = {
        {lwar - 1, -1, -1},
        {-1, qp.n - 1, -1},
        {-1, -1, qp.m + 2 * qp.n - 1},
    };
    for (const WorkSizes& w : cases) {
        const Result r = solve(qp, kEps, w);
        EXPECT_EQ(r.ifail, 5) << w.lwar << " " << w.liwar << " " << w.mnn;
        EXPECT_EQ(r.u[0], -12345.0);
    }
    Qp bad = qp;
    bad.me = 3;  // more equalities than constraints
    EXPECT_EQ(solve(bad).ifail, 5);

    // A leading dimension whose work area does not fit in an int is refused before any array
    // is touched, even against the largest LWAR.
    const int m = 0, me = 0, mmax = 1, n = 1, nmax = 100000, mnn = 2, liwar = 1;
    double c = 1.0, d = 0.0, a = 0.0, b = 0.0, xl = -1.0, xu = 1.0, x = kNaN, u[2] = {7.0, 7.0};
    double war[1] = {0.0};
    int iwar[1] = {0}, ifail = -1;
    qlSolve(m, me, mmax, n, nmax, mnn, &c, &d, &a, &b, &xl, &xu, &x, u, kEps, ifail, war, INT_MAX,
            iwar, liwar);
    EXPECT_EQ(ifail, 5);
}

TEST(QlSolver, WorkLayoutFitsTheCheckedLength) {
    for (int nmax = 1; nmax <= 40; ++nmax) {
        for (int n = 1; n <= nmax; ++n) {
            for (int m : {0, 1, 7, 50}) {
                const int mmax = std::max(m, 1);
                const QlWorkLayout l(m, mmax, n, nmax);
                EXPECT_EQ(l.multipliers, mmax + 1);
                EXPECT_LE(l.end - 1, QlWorkLayout::requiredLength(m, mmax, nmax))
                    << "n=" << n << " nmax=" << nmax << " m=" << m;
            }
        }
    }
}

}  // namespace
