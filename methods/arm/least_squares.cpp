#include "methods/arm/least_squares.h"

#include <algorithm>
#include <cassert>

namespace varno {

LeastSquaresWork::LeastSquaresWork(int maxEquations, int unknowns)
    : rows(std::max(std::max(maxEquations, unknowns), 1)),
      p(unknowns),
      a(std::size_t(rows) * std::max(unknowns, 1)),
      w(std::max(unknowns, 1)),
      v(std::size_t(std::max(unknowns, 1)) * std::max(unknowns, 1)),
      e(std::max(unknowns, 1)),
      failed(std::max(unknowns, 1)) {}

int solveMinimumNorm(LeastSquaresWork& work, int q, const double* b, double* x, int maxSweeps) {
    const int p = work.p;
    assert(q >= 0 && q <= work.rows);
    std::fill(x, x + p, 0.0);
    if (q == 0 || p == 0) return 0;

    // With q < p the zero rows q+1 .. p add nothing to A'A; they only make the matrix tall
    // enough for the decomposition. U then has rows beyond q that meet zeros of b.
    const int m = std::max(q, p);
    ColMajor<double> a = work.matrix();
    for (int j = 1; j <= p; ++j)
        for (int i = q + 1; i <= m; ++i) a(i, j) = 0.0;
    Vec1<double> w(work.w.data(), p);
    ColMajor<double> v(work.v.data(), p, p);
    Vec1<unsigned char> failed(work.failed.data(), p);
    const int unconverged = singularValueDecomposition(
        m, p, a, w, v, Vec1<double>(work.e.data(), p), failed, maxSweeps);

    double wmax = 0.0;
    for (int j = 1; j <= p; ++j) {
        if (failed(j)) w(j) = 0.0;
        wmax = std::max(wmax, w(j));
    }
    const double threshold = kSingularValueCutoff * wmax;
    for (int j = 1; j <= p; ++j) {
        if (w(j) == 0.0 || w(j) < threshold) continue;
        // x += v_j (u_j' b) / w_j, the j-th term of V diag(1/w) U' b.
        double ub = 0.0;
        for (int i = 1; i <= q; ++i) ub += a(i, j) * b[i - 1];
        const double factor = ub / w(j);
        for (int k = 1; k <= p; ++k) x[k - 1] += v(k, j) * factor;
    }
    return unconverged;
}

}  // namespace varno
