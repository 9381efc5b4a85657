// Tests of the dual active-set QP solver. Solutions are checked against the KKT conditions
// and, on small problems, against the best feasible point of a brute-force enumeration of
// active sets solved with LAPACK.

#include "methods/sqp/ql_solver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "methods/sqp/ql_state.h"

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
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A QP in the solver's storage: C is nmax by n, A mmax by n, both column-major. The padding
// rows of C and A are NaN, so reading them would spoil the result.
struct Qp {
    int n = 0, m = 0, me = 0, nmax = 0, mmax = 0;
    std::vector<double> c, d, a, b, xl, xu;

    Qp(int n_, int m_, int me_, int nPad = 1, int mPad = 2)
        : n(n_),
          m(m_),
          me(me_),
          nmax(n_ + nPad),
          mmax(std::max(m_ + mPad, 1)),
          c(size_t(nmax) * n, kNaN),
          d(n, 0.0),
          a(size_t(mmax) * n, kNaN),
          b(m, 0.0),
          xl(n, -1e3),
          xu(n, 1e3) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) C(i, j) = i == j ? 1.0 : 0.0;
            for (int i = 0; i < m; ++i) A(i, j) = 0.0;
        }
    }
    double& C(int i, int j) { return c[i + size_t(j) * nmax]; }  // 0-based
    double& A(int i, int j) { return a[i + size_t(j) * mmax]; }
    double C(int i, int j) const { return c[i + size_t(j) * nmax]; }
    double A(int i, int j) const { return a[i + size_t(j) * mmax]; }

    double objective(const std::vector<double>& x) const {
        double f = 0.0;
        for (int i = 0; i < n; ++i) {
            f += d[i] * x[i];
            for (int k = 0; k < n; ++k) f += 0.5 * x[i] * C(i, k) * x[k];
        }
        return f;
    }
    // Value of constraint j (general: A x + B; bounds: x - xl, xu - x), numbered from 1.
    double value(int k, const std::vector<double>& x) const {
        if (k <= m) {
            double v = b[k - 1];
            for (int i = 0; i < n; ++i) v += A(k - 1, i) * x[i];
            return v;
        }
        if (k <= m + n) return x[k - m - 1] - xl[k - m - 1];
        return xu[k - m - n - 1] - x[k - m - n - 1];
    }
};

struct Result {
    int ifail = -99;
    std::vector<double> x, u;
};

struct WorkSizes {
    int lwar = -1, liwar = -1, mnn = -1;  // -1: the smallest accepted
};

Result solve(Qp& qp, double eps = kEps, WorkSizes sizes = {}) {
    const int lwar =
        sizes.lwar >= 0 ? sizes.lwar : QlWorkLayout::requiredLength(qp.m, qp.mmax, qp.nmax);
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

void expectKkt(const Qp& qp, const Result& r, const std::string& what, double tol = 1e-9) {
    ASSERT_EQ(r.ifail, 0) << what;
    const Kkt k = kktResiduals(qp, r);
    EXPECT_LT(k.stationarity, tol) << what;
    EXPECT_LT(k.primal, tol) << what;
    EXPECT_LE(k.dual, 0.0) << what;
    EXPECT_LT(k.complementarity, tol) << what;
}

// Uniform in [lo, hi) from the drand48 stream.
double uniform(double lo, double hi) { return lo + (hi - lo) * drand48(); }

// A random strictly convex QP whose constraints all hold at a random interior point x0, so it
// is feasible; the linear term pushes the unconstrained minimiser far out so that many
// constraints end up active. Some inequalities pass through x0, which makes degenerate vertices.
Qp randomQp(int n, int m, int me, double pushOut = 5.0) {
    Qp qp(n, m, me);
    std::vector<double> g(size_t(n) * n);
    for (double& v : g) v = uniform(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) {
            double s = i == k ? 0.1 : 0.0;
            for (int l = 0; l < n; ++l) s += g[l + size_t(i) * n] * g[l + size_t(k) * n];
            qp.C(i, k) = s;
        }
    }
    std::vector<double> x0(n);
    for (int i = 0; i < n; ++i) {
        x0[i] = uniform(-1.0, 1.0);
        qp.xl[i] = x0[i] - uniform(0.1, 2.0);
        qp.xu[i] = x0[i] + uniform(0.1, 2.0);
        qp.d[i] = pushOut * uniform(-1.0, 1.0) * n;
    }
    for (int j = 0; j < m; ++j) {
        double ax = 0.0;
        for (int i = 0; i < n; ++i) {
            qp.A(j, i) = uniform(-1.0, 1.0);
            ax += qp.A(j, i) * x0[i];
        }
        const double slack = (j < me || drand48() < 0.2) ? 0.0 : uniform(0.0, 1.0);
        qp.b[j] = -ax + slack;
    }
    return qp;
}

struct Family {
    const char* name;
    int maxN, maxM;
    bool equalities;
    int count;
    long seed;
};

TEST(QlSolver, RandomFamiliesSatisfyKkt) {
    const Family families[] = {
        {"bounds only", 30, 0, false, 40, 11},
        {"bounds and inequalities", 30, 40, false, 60, 12},
        {"with equalities", 30, 40, true, 60, 13},
        {"many constraints, few variables", 4, 40, true, 40, 14},
    };
    for (const Family& f : families) {
        srand48(f.seed);
        for (int trial = 0; trial < f.count; ++trial) {
            const int n = 1 + int(drand48() * f.maxN);
            const int m = f.maxM == 0 ? 0 : int(drand48() * (f.maxM + 1));
            const int me = f.equalities ? std::min(m, int(drand48() * (n / 2 + 1))) : 0;
            // From mostly interior solutions to vertices.
            Qp qp = randomQp(n, m, me, uniform(0.05, 5.0));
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
    srand48(21);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 1 + int(drand48() * 3);
        const int m = int(drand48() * 5);
        const int me = std::min(m, int(drand48() * 2));
        Qp qp = randomQp(n, m, me, 2.0);
        const Result r = solve(qp);
        ASSERT_EQ(r.ifail, 0) << "trial " << trial;
        const double expected = bruteForceOptimum(qp);
        EXPECT_NEAR(qp.objective(r.x), expected, 1e-9 * (1.0 + std::fabs(expected)))
            << "trial " << trial << " n=" << n << " m=" << m << " me=" << me;
    }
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

TEST(QlSolver, NotPositiveDefiniteMatrixIsRepairedAndRestored) {
    struct Case {
        const char* name;
        double c11, c12, c22;
    };
    const Case cases[] = {
        {"zero diagonal entry", 1.0, 0.0, 0.0},
        {"singular 2 by 2 block", 1.0, 1.0, 1.0},
        {"indefinite", 1.0, 0.0, -1.0},
        {"all zero", 0.0, 0.0, 0.0},
    };
    for (const Case& cs : cases) {
        // min 1/2 x'Cx - x1 - x2 over [-5, 5] x [-5, 2], with and without an inconsistent
        // constraint; the diagonal must come back unchanged on both paths.
        for (bool inconsistent : {false, true}) {
            Qp qp(2, 1, 0);
            qp.C(0, 0) = cs.c11, qp.C(0, 1) = cs.c12, qp.C(1, 0) = cs.c12, qp.C(1, 1) = cs.c22;
            qp.d = {-1.0, -1.0};
            qp.xl = {-5.0, -5.0};
            qp.xu = {5.0, 2.0};
            qp.A(0, 0) = inconsistent ? 1.0 : 0.0;
            qp.b[0] = inconsistent ? -6.0 : 0.0;  // x1 >= 6 against x1 <= 5
            const std::vector<double> before = qp.c;
            const Result r = solve(qp);
            EXPECT_EQ(std::memcmp(before.data(), qp.c.data(), before.size() * sizeof(double)), 0)
                << cs.name;
            if (inconsistent) {
                EXPECT_GT(r.ifail, 100) << cs.name;
                continue;
            }
            ASSERT_EQ(r.ifail, 0) << cs.name;
            const Kkt k = kktResiduals(qp, r);
            EXPECT_LT(k.primal, 1e-12) << cs.name;
            EXPECT_LE(k.dual, 0.0) << cs.name;
        }
    }
    // With the zero diagonal the repaired problem differs from the original by a tiny shift,
    // so the solution is the original's (1, 2) to within that shift.
    Qp qp(2, 0, 0);
    qp.C(1, 1) = 0.0;
    qp.d = {-1.0, -1.0};
    qp.xl = {-5.0, -5.0};
    qp.xu = {5.0, 2.0};
    const Result r = solve(qp);
    ASSERT_EQ(r.ifail, 0);
    EXPECT_NEAR(r.x[0], 1.0, 1e-8);
    EXPECT_NEAR(r.x[1], 2.0, 1e-14);
    EXPECT_NEAR(r.u[0 + 2 + 1], 1.0, 1e-8);  // the upper bound of x2
}

TEST(QlSolver, ShortWorkArraysAndBadDimensions) {
    Qp qp = Qp(3, 2, 1);
    const int lwar = QlWorkLayout::requiredLength(qp.m, qp.mmax, qp.nmax);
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
