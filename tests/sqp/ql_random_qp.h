#ifndef VARNO_TESTS_SQP_QL_RANDOM_QP_H
#define VARNO_TESTS_SQP_QL_RANDOM_QP_H

// Seeded random convex QPs in the storage of the QP solver, shared by its tests and its
// benchmark.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace ql_test {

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

// Uniform in [lo, hi) from the drand48 stream.
inline double uniform(double lo, double hi) { return lo + (hi - lo) * drand48(); }

// A random strictly convex QP whose constraints all hold at a random interior point x0, so it
// is feasible; the linear term pushes the unconstrained minimiser far out so that many
// constraints end up active. Some inequalities pass through x0, which makes degenerate vertices.
inline Qp randomQp(int n, int m, int me, double pushOut = 5.0) {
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

}  // namespace ql_test

#endif
