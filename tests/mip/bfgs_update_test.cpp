/*
 * Checks dampedBfgsUpdate, which changes a symmetric positive definite matrix B in place from a
 * step s and a gradient change y. Each case starts from a fresh copy of B0, and the expected
 * product B s is worked out separately from B0, s and y.
 */
#include "methods/mip/bfgs_update.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);

namespace varno {
namespace {

// Takes the matrix by value because the Cholesky factorisation overwrites it. Only the lower
// triangle is read, so symmetry needs its own check.
bool positiveDefinite(int n, std::vector<double> a) {
    int info = 0;
    dpotrf_("L", &n, a.data(), &n, &info);
    return info == 0;
}

std::vector<double> times(int n, const std::vector<double>& B, const std::vector<double>& s) {
    std::vector<double> r(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) r[i] += B[i + j * n] * s[j];
    return r;
}

TEST(DampedBfgs, SecantConditionAndPositiveDefiniteness) {
    const int n = 3;
    const std::vector<double> B0 = {2, 0.5, 0, 0.5, 1, 0.2, 0, 0.2, 3};
    // The pairs (s'y, s'B0 s) are (2.5, 2.55), (-1, 2) and (0.2, 4.4).
    struct Case {
        const char* name;
        std::vector<double> s, y;
        bool damped;
    } cases[] = {
        {"curvature positive", {1, -1, 0.5}, {1, -0.5, 2}, false},
        {"curvature negative", {1, 0, 0}, {-1, 0.3, 0}, true},
        {"curvature small", {0, 1, 1}, {0.1, 0.1, 0.1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> B = B0;
        dampedBfgsUpdate(n, ColMajor<double>(B.data(), n, n), c.s.data(), c.y.data());
        EXPECT_TRUE(positiveDefinite(n, B));
        const std::vector<double> Bs0 = times(n, B0, c.s), Bs = times(n, B, c.s);
        double sBs = 0, sy = 0;
        for (int k = 0; k < n; ++k) sBs += c.s[k] * Bs0[k], sy += c.s[k] * c.y[k];
        ASSERT_EQ(c.damped, sy < kBfgsDampingThreshold * sBs);
        // The updated matrix maps s to the (damped) vector eta.
        const double theta = c.damped ? (1 - kBfgsDampingThreshold) * sBs / (sBs - sy) : 1.0;
        // This theta makes s'eta equal to the threshold times s'B0 s, which stays positive even
        // when s'y is negative.
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(Bs[k], theta * c.y[k] + (1 - theta) * Bs0[k], 1e-12) << k;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) EXPECT_NEAR(B[i + j * n], B[j + i * n], 1e-14);
    }
    // A zero step makes s'B s zero, a divisor in the update, so B must come back bit for bit
    // unchanged.
    std::vector<double> B = B0;
    const double zero[n] = {0, 0, 0}, y[n] = {1, 2, 3};
    dampedBfgsUpdate(n, ColMajor<double>(B.data(), n, n), zero, y);
    EXPECT_EQ(B, B0);
}

}  // namespace
}  // namespace varno
