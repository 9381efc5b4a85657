/*
 * Compares the singular value decomposition, and the minimum-norm least-squares solver, with
 * LAPACK on reproducible random matrices. A generator builds a matrix of chosen shape, rank and
 * column scaling; the same data then goes to the code under test and to the LAPACK oracle, and the
 * results are compared within tolerances tied to the size of the data. The decomposition is also
 * checked on its own terms, by rebuilding the matrix and testing orthonormality. A last test
 * allows no sweeps, to follow unconverged values from the decomposition into the solver.
 */
#include "methods/arm/svd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "methods/arm/least_squares.h"
#include "support/lapack_svd_oracle.h"

namespace {

using varno::ColMajor;
using varno::Vec1;

// A column-major m x n test matrix of rank `rank` (full rank when rank >= min(m, n)), with
// columns scaled by columnScale(j) to make it graded when wanted.
std::vector<double> makeMatrix(
    int m, int n, int rank, unsigned seed, const std::function<double(int)>& columnScale) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    // The zero fill matters for rank 0: both factors below are then empty, the innermost loop adds
    // nothing, and the result is the zero matrix.
    std::vector<double> a(std::size_t(m) * n, 0.0);
    if (rank >= std::min(m, n)) {
        for (double& x : a) x = uni(gen);
    } else {
        // The product of an m x rank and a rank x n factor cannot have a rank above `rank`,
        // whatever numbers are drawn.
        std::vector<double> x(std::size_t(m) * rank), y(std::size_t(rank) * n);
        for (double& t : x) t = uni(gen);
        for (double& t : y) t = uni(gen);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i)
                for (int k = 0; k < rank; ++k) a[i + j * m] += x[i + k * m] * y[k + j * rank];
    }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) a[i + j * m] *= columnScale(j);
    return a;
}

double unitScale(int) { return 1.0; }

// Owns the storage of one decomposition. `u` is m x n and `v` is n x n, both column-major, and
// column k of each belongs to w[k]. `failed` has one flag per singular value, and `unconverged` is
// the count returned by the call.
struct Decomposition {
    std::vector<double> u, w, v, e;
    std::vector<unsigned char> failed;
    int unconverged;
};

Decomposition decompose(int m, int n, const std::vector<double>& a, int maxSweeps) {
    // `u` starts as a copy of A because the decomposition works in place and leaves the left
    // vectors there. The flags start at 7, neither 0 nor 1, so an entry the call does not write
    // shows up in the checks.
    Decomposition d{a,
                    std::vector<double>(n),
                    std::vector<double>(std::size_t(n) * n),
                    std::vector<double>(n),
                    std::vector<unsigned char>(n, 7),
                    0};
    d.unconverged = varno::singularValueDecomposition(
        m, n, ColMajor<double>(d.u.data(), m, n), Vec1<double>(d.w.data(), n),
        ColMajor<double>(d.v.data(), n, n), Vec1<double>(d.e.data(), n),
        Vec1<unsigned char>(d.failed.data(), n), maxSweeps);
    return d;
}

struct SvdCase {
    const char* name;
    int m, n, rank;
    std::function<double(int)> columnScale;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SvdCase; it makes a failure report show the case name instead of raw bytes.
void PrintTo(const SvdCase& c, std::ostream* os) { *os << c.name; }

class SvdAgainstLapack : public ::testing::TestWithParam<SvdCase> {};

// The decomposition must reproduce LAPACK's singular values, rebuild A, and have orthonormal
// U and V, whatever the shape or rank.
TEST_P(SvdAgainstLapack, MatchesValuesAndRebuildsTheMatrix) {
    const SvdCase& c = GetParam();
    const int n = c.n;
    // A wide matrix is decomposed after padding with zero rows, as the model fit does; its
    // extra singular values are zero.
    const int m = std::max(c.m, c.n);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<double> original = makeMatrix(c.m, n, c.rank, seed, c.columnScale);
        // The two buffers have different column strides. For a 4 x 10 case m is 10, so element (i,
        // j) moves from original[i + 4j] to a[i + 10j], and rows 4 to 9 keep their zeros.
        std::vector<double> a(std::size_t(m) * n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < c.m; ++i) a[i + j * m] = original[i + j * c.m];
        const Decomposition d = decompose(m, n, a, varno::kSvdMaxSweepsPerValue);
        // A fatal assertion, because the comparisons below mean nothing for unconverged values; it
        // also ends the test for the remaining seeds.
        ASSERT_EQ(d.unconverged, 0);
        for (unsigned char f : d.failed) EXPECT_EQ(f, 0);

        std::vector<double> expected = varno_test::lapackSingularValues(c.m, n, original);
        // Zeros stand for the extra values of a padded matrix: a list of 4 values for the 4 x 10
        // case grows to 10.
        expected.resize(n, 0.0);
        // Only a copy is sorted, to match LAPACK's descending order. d.w has to keep its own
        // order, since the rebuild below pairs w[k] with column k of U and V.
        std::vector<double> got = d.w;
        for (double w : got) EXPECT_GE(w, 0.0);
        std::sort(got.begin(), got.end(), std::greater<double>());
        const double smax = expected.empty() ? 0.0 : expected[0];
        // Rounding error grows with the largest singular value, so the tolerance does too: for 15
        // x 6 it is about 2.1e-13 times smax. DBL_MIN keeps it above zero for the zero matrix.
        const double tol = 64 * DBL_EPSILON * std::max(m, n) * std::max(smax, DBL_MIN);
        for (int k = 0; k < n; ++k) EXPECT_NEAR(got[k], expected[k], tol) << "value " << k;

        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                // Forms U W V^T, so V is indexed by (j, k) and is expected untransposed.
                for (int k = 0; k < n; ++k) s += d.u[i + k * m] * d.w[k] * d.v[j + k * n];
                EXPECT_NEAR(s, a[i + j * m], tol) << "A(" << i << "," << j << ")";
            }
        // Not scaled by smax, because the columns have unit length whatever the size of A. Columns
        // that belong to zero singular values must be orthonormal too, as the zero matrix case
        // requires.
        const double otol = 64 * DBL_EPSILON * std::max(m, n);
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q) {
                double uu = 0.0, vv = 0.0;
                for (int i = 0; i < m; ++i) uu += d.u[i + p * m] * d.u[i + q * m];
                for (int i = 0; i < n; ++i) vv += d.v[i + p * n] * d.v[i + q * n];
                EXPECT_NEAR(uu, p == q ? 1.0 : 0.0, otol);
                EXPECT_NEAR(vv, p == q ? 1.0 : 0.0, otol);
            }
    }
}

// The graded columns run from 1 down to 1e-15. For the tiny case 1e-160 squared is 1e-320, which
// is subnormal and has lost most of its digits; for the huge one 1e160 squared is beyond the range
// of a double. The case names become part of the test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Shapes,
    SvdAgainstLapack,
    ::testing::Values(SvdCase{"OneByOne", 1, 1, 1, unitScale},
                      SvdCase{"SingleColumn", 7, 1, 1, unitScale},
                      SvdCase{"Square", 6, 6, 6, unitScale},
                      SvdCase{"Tall", 15, 6, 6, unitScale},
                      SvdCase{"TallRankTwo", 12, 6, 2, unitScale},
                      SvdCase{"SquareRankOne", 5, 5, 1, unitScale},
                      SvdCase{"Zero", 4, 3, 0, unitScale},
                      SvdCase{"Graded", 10, 6, 6, [](int j) { return std::pow(1e-3, j); }},
                      // Entries whose squares underflow or overflow must not be lost.
                      SvdCase{"Tiny", 7, 4, 4, [](int) { return 1e-160; }},
                      SvdCase{"Huge", 7, 4, 4, [](int) { return 1e160; }},
                      SvdCase{"QuadraticBasisSize", 10, 10, 10, unitScale},
                      SvdCase{"Wide", 4, 10, 4, unitScale},
                      SvdCase{"WideRankTwo", 5, 6, 2, unitScale}),
    [](const ::testing::TestParamInfo<SvdCase>& info) { return std::string(info.param.name); });

// A system of `q` equations in `p` unknowns whose matrix is built with the given rank.
struct LeastSquaresCase {
    const char* name;
    int q, p, rank;
};

void PrintTo(const LeastSquaresCase& c, std::ostream* os) { *os << c.name; }

class MinimumNormAgainstLapack : public ::testing::TestWithParam<LeastSquaresCase> {};

// Wide, tall and rank-deficient systems: the pseudo-inverse solution agrees with the one
// formed from LAPACK's decomposition with the same cut-off.
TEST_P(MinimumNormAgainstLapack, AgreesWithLapackPseudoInverse) {
    const LeastSquaresCase& c = GetParam();
    for (unsigned seed : {11u, 12u, 13u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<double> a = makeMatrix(c.q, c.p, c.rank, seed, unitScale);
        std::vector<double> b(c.q);
        // The right-hand side needs its own seed. With the matrix's seed, the first q draws would
        // repeat the first column of a full-rank matrix, and the solution would be a trivial unit
        // vector.
        std::mt19937 gen(seed + 100);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        for (double& t : b) t = uni(gen);

        varno::LeastSquaresWork work(c.q, c.p);
        ColMajor<double> wa = work.matrix();
        // The matrix view counts from 1 and the vector from 0, so wa(2, 3) takes a[1 + 2q].
        for (int j = 1; j <= c.p; ++j)
            for (int i = 1; i <= c.q; ++i) wa(i, j) = a[(i - 1) + (j - 1) * c.q];
        std::vector<double> x(c.p, -99.0);
        EXPECT_EQ(varno::solveMinimumNorm(work, c.q, b.data(), x.data()), 0);

        // Both sides must use the same cut-off. In a rank-deficient system rounding leaves tiny
        // singular values in place of zeros, and a side that kept one would divide by it and get a
        // very different solution.
        const std::vector<double> expected =
            varno_test::lapackMinimumNormSolution(c.q, c.p, a, b, varno::kSingularValueCutoff);
        // Starting at 1 makes the tolerance absolute for small solutions and relative for large
        // ones: a largest entry of 50 allows 5e-9.
        double scale = 1.0;
        for (double t : expected) scale = std::max(scale, std::fabs(t));
        for (int k = 0; k < c.p; ++k) EXPECT_NEAR(x[k], expected[k], 1e-10 * scale) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Systems,
                         MinimumNormAgainstLapack,
                         ::testing::Values(LeastSquaresCase{"Overdetermined", 20, 6, 6},
                                           LeastSquaresCase{"Square", 6, 6, 6},
                                           LeastSquaresCase{"Wide", 3, 6, 3},
                                           LeastSquaresCase{"WideRankDeficient", 4, 10, 2},
                                           LeastSquaresCase{"TallRankDeficient", 20, 10, 4},
                                           LeastSquaresCase{"SingleEquation", 1, 3, 1}),
                         [](const ::testing::TestParamInfo<LeastSquaresCase>& info) {
                             return std::string(info.param.name);
                         });

// A value left unconverged (here by allowing no sweeps at all) is flagged, and the
// least-squares solve drops it rather than dividing by an unreliable value.
TEST(SvdNonConvergence, FlagsValuesAndSolveDropsThem) {
    const int m = 8, n = 5;
    const std::vector<double> a = makeMatrix(m, n, n, 5, unitScale);
    const Decomposition d = decompose(m, n, a, 0);
    int flagged = 0;
    for (unsigned char f : d.failed) {
        EXPECT_TRUE(f == 0 || f == 1);
        flagged += f;
    }
    EXPECT_GT(d.unconverged, 0);
    // The flags are 0 or 1, so their sum is the number of flagged values and must agree with the
    // returned count.
    EXPECT_EQ(flagged, d.unconverged);

    varno::LeastSquaresWork work(m, n);
    ColMajor<double> wa = work.matrix();
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) wa(i, j) = a[(i - 1) + (j - 1) * m];
    std::vector<double> b(m, 1.0), x(n);
    // The final 0 is the sweep limit. With the same matrix and limit as the decomposition above,
    // the solver must report the same number of unconverged values.
    EXPECT_EQ(varno::solveMinimumNorm(work, m, b.data(), x.data(), 0), d.unconverged);
    for (double t : x) EXPECT_TRUE(std::isfinite(t));
}

}  // namespace
