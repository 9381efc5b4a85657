/*
 * Tests invertInPlace on random matrices, judged by how far A inv(A) is from the identity, and on
 * matrices without an inverse, where it must return false. Matrices are stored column by column.
 */
#include "methods/mip/lu_inverse.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <vector>

namespace varno {
namespace {

// Largest |(A inv(A) - I)_ij|.
double residual(int n, const std::vector<double>& a, const std::vector<double>& inv) {
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < n; ++k) sum += a[i + k * n] * inv[k + j * n];
            worst = std::fmax(worst, std::fabs(sum - (i == j ? 1.0 : 0.0)));
        }
    return worst;
}

TEST(LuInverse, InvertsRandomMatricesThatNeedPivoting) {
    // The fixed seed gives the same matrices on every run.
    srand48(8);
    for (int n = 1; n <= 9; ++n) {
        std::vector<double> a(n * n);
        for (double& v : a) v = drand48() - 0.5;
        // A 1 x 1 matrix is left alone, since a zero there would make it singular.
        if (n > 1) a[0] = 0.0;  // the first column must be pivoted
        // The inversion overwrites its input, so a stays untouched for the residual.
        std::vector<double> inv = a;
        std::vector<int> pivots(n);
        std::vector<double> work(n);
        ASSERT_TRUE(
            invertInPlace(n, ColMajor<double>(inv.data(), n, n), pivots.data(), work.data()));
        EXPECT_LT(residual(n, a, inv), 1e-11) << "n = " << n;
    }
}

TEST(LuInverse, ReportsSingularMatrices) {
    struct Case {
        const char* name;
        int n;
        // Read by columns: in the second case column 1 is twice column 0, and in the third row 2
        // is the sum of rows 0 and 1. NAN compares unequal to zero, so a pivot test against zero
        // alone would let it through.
        std::vector<double> a;
    } cases[] = {
        {"zero", 2, {0, 0, 0, 0}},
        {"dependent columns", 3, {1, 2, 3, 2, 4, 6, 0, 1, 5}},
        {"dependent rows", 3, {1, 1, 2, 4, 0, 4, 2, 7, 9}},
        {"not a number", 1, {NAN}},
    };
    for (Case& c : cases) {
        std::vector<int> pivots(c.n);
        std::vector<double> work(c.n);
        EXPECT_FALSE(
            invertInPlace(c.n, ColMajor<double>(c.a.data(), c.n, c.n), pivots.data(), work.data()))
            << c.name;
    }
}

}  // namespace
}  // namespace varno
