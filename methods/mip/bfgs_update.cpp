/*
 * Updates B in place with a rank-two correction, after blending y toward Bs when the curvature
 * along the step is too small.
 */
#include "methods/mip/bfgs_update.h"

#include <vector>

#include "methods/mip/blas_level1.h"

namespace varno {

void dampedBfgsUpdate(int n, ColMajor<double> B, const double* s, const double* y) {
    std::vector<double> Bs(static_cast<std::size_t>(n), 0.0);
    for (int j = 1; j <= n; ++j) blas::axpy(n, s[j - 1], &B(1, j), Bs.data());
    const double sBs = blas::dot(n, s, Bs.data());
    double sy = blas::dot(n, s, y);
    // Only a zero step gives sBs = 0, and no line search ends with one.
    if (!(sBs > 0.0)) return;
    double theta = 1.0;
    // With sBs = 1 and sy = -1, theta is 0.8 / 2 = 0.4, and s'eta = 0.4 * -1 + 0.6 * 1 = 0.2.
    if (kBfgsDampingThreshold * sBs > sy) {
        theta = (1.0 - kBfgsDampingThreshold) * sBs / (sBs - sy);
        sy = kBfgsDampingThreshold * sBs;
    }
    std::vector<double> eta(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) eta[k] = theta * y[k] + (1.0 - theta) * Bs[k];
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
            B(i, j) += -Bs[i - 1] * Bs[j - 1] / sBs + eta[i - 1] * eta[j - 1] / sy;
}

}  // namespace varno
