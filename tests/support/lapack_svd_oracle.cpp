/*
 * Computes reference singular values and least-squares solutions for tests by calling LAPACK. Both
 * public functions take the matrix by value and pass that copy to one wrapper, since dgesvd
 * destroys its input. The solution is then assembled from the factors, leaving out the small
 * singular values.
 */
#include "lapack_svd_oracle.h"

#include <algorithm>
#include <stdexcept>

// Fortran calling convention: every argument is a pointer and the matrices are stored by columns.
extern "C" void dgesvd_(const char* jobu,
                        const char* jobvt,
                        const int* m,
                        const int* n,
                        double* a,
                        const int* lda,
                        double* s,
                        double* u,
                        const int* ldu,
                        double* vt,
                        const int* ldvt,
                        double* work,
                        const int* lwork,
                        int* info);

namespace varno_test {

namespace {

struct LapackSvd {
    std::vector<double> s, u, vt;  // u: m x m, vt: n x n
};

LapackSvd lapackSvd(int m, int n, std::vector<double>& a, bool vectors) {
    LapackSvd r;
    const int k = std::min(m, n);
    // LAPACK requires leading dimensions of at least 1, so an empty matrix still gets buffers of
    // one element. The resize at the end brings s back to min(m, n) entries.
    r.s.assign(std::max(k, 1), 0.0);
    r.u.assign(std::size_t(std::max(m, 1)) * std::max(m, 1), 0.0);
    r.vt.assign(std::size_t(std::max(n, 1)) * std::max(n, 1), 0.0);
    const char job = vectors ? 'A' : 'N';
    const int lda = std::max(m, 1), ldu = std::max(m, 1), ldvt = std::max(n, 1);
    int info = 0;
    // With lwork = -1 the first call computes no decomposition and only returns the best workspace
    // size in `query`.
    int lwork = -1;
    double query = 0.0;
    dgesvd_(&job, &job, &m, &n, a.data(), &lda, r.s.data(), r.u.data(), &ldu, r.vt.data(), &ldvt,
            &query, &lwork, &info);
    lwork = int(query);
    std::vector<double> work(std::max(lwork, 1));
    dgesvd_(&job, &job, &m, &n, a.data(), &lda, r.s.data(), r.u.data(), &ldu, r.vt.data(), &ldvt,
            work.data(), &lwork, &info);
    if (info != 0) throw std::runtime_error("dgesvd failed");
    r.s.resize(k);
    return r;
}

}  // namespace

std::vector<double> lapackSingularValues(int m, int n, std::vector<double> a) {
    return lapackSvd(m, n, a, false).s;
}

std::vector<double> lapackMinimumNormSolution(
    int m, int n, std::vector<double> a, const std::vector<double>& b, double cutoff) {
    const LapackSvd d = lapackSvd(m, n, a, true);
    std::vector<double> x(n, 0.0);
    if (d.s.empty()) return x;
    const double threshold = cutoff * d.s[0];
    for (std::size_t j = 0; j < d.s.size(); ++j) {
        // The separate test for zero is needed when the threshold is itself 0, from a zero cutoff
        // or a zero matrix: 0 < 0 is false and the division below would follow.
        if (d.s[j] == 0.0 || d.s[j] < threshold) continue;
        double ub = 0.0;
        // Column j of U is projected on b, then row j of V^T is added to x with the weight ub /
        // s[j].
        for (int i = 0; i < m; ++i) ub += d.u[i + std::size_t(j) * m] * b[i];
        for (int k = 0; k < n; ++k) x[k] += d.vt[j + std::size_t(k) * n] * ub / d.s[j];
    }
    return x;
}

}  // namespace varno_test
