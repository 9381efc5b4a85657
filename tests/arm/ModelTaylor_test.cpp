/*
 * Checks fitted Taylor models of order 1 and 2 against coefficients known by hand, a random
 * quadratic and LAPACK's minimum-norm solutions. A test adds points to a Samples, may then flag
 * single values as unusable in its status rows, and calls fit, which must come last because the
 * model is built from the data as it stands at that moment. The LAPACK comparison reads the same
 * Samples and evaluates the model's own basis, so both sides agree on the order of the terms.
 */
#include "methods/arm/ModelTaylor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "methods/arm/least_squares.h"
#include "support/lapack_svd_oracle.h"

namespace {

// Points, values and statuses in the row-array form the model takes.
struct Samples {
    int n, responses;
    std::vector<std::vector<double>> x, f;
    std::vector<std::vector<unsigned char>> status;
    // These point into the inner vectors above. Each fit rebuilds them, so one Samples can be
    // fitted again with another order or after more points are added.
    std::vector<double*> xRows, fRows;
    std::vector<unsigned char*> statusRows;

    Samples(int n, int responses) : n(n), responses(responses) {}
    // The point needs n coordinates and the values one entry per response; neither length is
    // checked here.
    void add(std::vector<double> point, std::vector<double> values) {
        x.push_back(point);
        f.push_back(values);
        // Every value starts with status 0, which counts as usable; tests overwrite single entries
        // before fitting.
        status.emplace_back(responses, 0);
    }
    ModelTaylor fit(int order) {
        xRows.clear();
        fRows.clear();
        statusRows.clear();
        for (std::size_t i = 0; i < x.size(); ++i) {
            xRows.push_back(x[i].data());
            fRows.push_back(f[i].data());
            statusRows.push_back(status[i].data());
        }
        const int count = int(x.size());
        return ModelTaylor(n, responses, count, xRows.data(), fRows.data(), statusRows.data(),
                           order);
    }
};

// Minimum-norm least-squares coefficients of one response from LAPACK, over the usable points.
std::vector<double> oracleCoefficients(const ModelTaylor& model, const Samples& s, int r) {
    const int p = model.getNumberOfTerms();
    std::vector<std::vector<double>> rows;
    std::vector<double> b, basis(p);
    for (std::size_t i = 0; i < s.x.size(); ++i) {
        if (s.status[i][r] != 0) continue;
        // Using the model's own basis makes column k of the matrix belong to the model's
        // coefficient k.
        model.computeBasis(s.x[i].data(), basis.data());
        rows.push_back(basis);
        b.push_back(s.f[i][r]);
    }
    const int q = int(rows.size());
    // LAPACK takes the matrix column by column, so point i and term k land at i + k * q. With q =
    // 4, term 2 of point 1 is entry 1 + 2 * 4 = 9.
    std::vector<double> a(std::size_t(q) * p);
    for (int i = 0; i < q; ++i)
        for (int k = 0; k < p; ++k) a[i + std::size_t(k) * q] = rows[i][k];
    // In rank-deficient fits the cutoff decides which singular directions are dropped, so another
    // value here could select a different solution.
    return varno_test::lapackMinimumNormSolution(q, p, a, b, varno::kSingularValueCutoff);
}

TEST(ModelTaylor, BasisOrderAndSize) {
    Samples s(2, 1);
    s.add({0.0, 0.0}, {0.0});
    ModelTaylor quadratic = s.fit(2);
    // A constant, two linear terms and three products give 6. The count follows from n and the
    // order, so a single point is enough to check it.
    ASSERT_EQ(quadratic.getNumberOfTerms(), 6);
    const double x[2] = {2.0, 3.0};
    double basis[6];
    quadratic.computeBasis(x, basis);
    const double expected[6] = {1.0, 2.0, 3.0, 4.0, 6.0, 9.0};  // 1, x0, x1, x0², x0x1, x1²
    for (int k = 0; k < 6; ++k) EXPECT_EQ(basis[k], expected[k]) << k;
    EXPECT_EQ(s.fit(1).getNumberOfTerms(), 3);

    Samples three(3, 1);
    three.add({0.0, 0.0, 0.0}, {0.0});
    // For three variables the products number 3 * 4 / 2 = 6, hence 1 + 3 + 6 = 10.
    EXPECT_EQ(three.fit(2).getNumberOfTerms(), 10);
    EXPECT_EQ(three.fit(1).getNumberOfTerms(), 4);

    // Products belong to order 2 only: any other order is sized and evaluated as linear, and
    // the basis never runs past its p entries.
    for (int order : {0, 3}) {
        ModelTaylor other = s.fit(order);
        ASSERT_EQ(other.getNumberOfTerms(), 3) << order;
        // No expected basis value is -1, so an entry written past the third would show up in the
        // comparison.
        double out[6] = {-1, -1, -1, -1, -1, -1};
        other.computeBasis(x, out);
        const double linear[6] = {1.0, 2.0, 3.0, -1, -1, -1};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], linear[k]) << order << " " << k;
    }
}

// Data that a model of the given order reproduces exactly are fitted exactly.
TEST(ModelTaylor, ExactDataGiveExactCoefficients) {
    struct Case {
        const char* name;
        int n, order;
        std::vector<std::vector<double>> points;
        std::vector<double> values, coefficients;
    };
    // The plane is 1 + 2 x0 + 3 x1, which gives 3 at (1, 0) and 4 at (0, 1). The parabola is x²,
    // so only its last coefficient is non-zero.
    const Case cases[] = {
        {"LinearPlane", 2, 1, {{0, 0}, {1, 0}, {0, 1}}, {1, 3, 4}, {1, 2, 3}},
        {"QuadraticParabola", 1, 2, {{-1}, {0}, {1}}, {1, 0, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Samples s(c.n, 1);
        for (std::size_t i = 0; i < c.points.size(); ++i) s.add(c.points[i], {c.values[i]});
        ModelTaylor model = s.fit(c.order);
        ASSERT_EQ(model.getNumberOfTerms(), int(c.coefficients.size()));
        for (std::size_t k = 0; k < c.coefficients.size(); ++k)
            EXPECT_NEAR(model.getCoefficients(0)[k], c.coefficients[k], 1e-13) << k;
    }
    Samples plane(2, 1);
    plane.add({0, 0}, {1});
    plane.add({1, 0}, {3});
    plane.add({0, 1}, {4});
    ModelTaylor model = plane.fit(1);
    // This point is not among the samples: the plane gives 1 + 2 + 3 = 6 there.
    const double x[2] = {1.0, 1.0};
    double out = 0.0;
    model.predict(x, &out);
    EXPECT_NEAR(out, 6.0, 1e-13);
}

// A random full quadratic in three variables, sampled at many points with one corrupted value
// per response marked unusable: every response is recovered, each from its own point set.
TEST(ModelTaylor, RecoversQuadraticsFromTheirOwnUsablePoints) {
    const int n = 3, p = 10, responses = 3, count = 25;
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    double truth[responses][p];
    for (auto& row : truth)
        for (double& c : row) c = uni(gen);
    Samples s(n, responses);
    // computeBasis needs a model, but the sample values need the basis first. A throwaway
    // one-point model of the same n and order supplies it.
    Samples basisOnly(n, 1);
    basisOnly.add({0, 0, 0}, {0});
    ModelTaylor basisModel = basisOnly.fit(2);
    for (int i = 0; i < count; ++i) {
        std::vector<double> x = {uni(gen), uni(gen), uni(gen)};
        double basis[p];
        basisModel.computeBasis(x.data(), basis);
        std::vector<double> f(responses, 0.0);
        for (int r = 0; r < responses; ++r)
            for (int k = 0; k < p; ++k) f[r] += truth[r][k] * basis[k];
        s.add(x, f);
    }
    // Responses 0, 1 and 2 lose points 1, 4 and 7, so each keeps 24 usable values for 10
    // coefficients. Applying one response's status to another would let a corrupted value into the
    // fit.
    for (int r = 0; r < responses; ++r) {
        s.f[3 * r + 1][r] = 1e6;  // would ruin the fit if it were used
        s.status[3 * r + 1][r] = 1;
    }
    ModelTaylor model = s.fit(2);
    for (int r = 0; r < responses; ++r)
        for (int k = 0; k < p; ++k)
            EXPECT_NEAR(model.getCoefficients(r)[k], truth[r][k], 1e-11) << r << "," << k;
}

// Too few points, or repeated points, leave the fit underdetermined: it must be LAPACK's
// minimum-norm least-squares solution and still interpolate the data where it can.
TEST(ModelTaylor, UnderdeterminedFitsAreMinimumNorm) {
    struct Case {
        const char* name;
        int n, order;
        std::vector<std::vector<double>> points;
        std::vector<double> values;
        bool interpolates;
    };
    // The repeated points make seven rows but only four distinct ones, and the values 1 and 1.2 at
    // the same point can at best be met by their mean, 1.1, so interpolation is not expected. On
    // the collinear points x0 equals x1 and the data are 2 x0; the minimum norm splits that slope
    // evenly into coefficients 0, 1, 1.
    const Case cases[] = {
        {"TwoPointsLinear", 2, 1, {{0.3, -0.2}, {-0.5, 0.7}}, {1.5, -2.0}, true},
        {"FourPointsQuadratic",
         2,
         2,
         {{0.1, 0.2}, {-0.4, 0.9}, {0.8, -0.3}, {0, 0.5}},
         {1, 2, 3, 4},
         true},
        {"DuplicatedPoints",
         2,
         2,
         {{0.1, 0.2}, {0.1, 0.2}, {-0.4, 0.9}, {-0.4, 0.9}, {0.8, -0.3}, {0.8, -0.3}, {0.5, 0.5}},
         {1, 1.2, 2, 2, 3, 3.1, 0},
         false},
        {"CollinearPointsLinear",
         2,
         1,
         {{0, 0}, {0.5, 0.5}, {1, 1}, {-1, -1}},
         {0, 1, 2, -2},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Samples s(c.n, 1);
        for (std::size_t i = 0; i < c.points.size(); ++i) s.add(c.points[i], {c.values[i]});
        ModelTaylor model = s.fit(c.order);
        const std::vector<double> expected = oracleCoefficients(model, s, 0);
        for (int k = 0; k < model.getNumberOfTerms(); ++k)
            EXPECT_NEAR(model.getCoefficients(0)[k], expected[k], 1e-10) << k;
        if (!c.interpolates) continue;
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            double out = 0.0;
            model.predict(c.points[i].data(), &out);
            EXPECT_NEAR(out, c.values[i], 1e-10) << "point " << i;
        }
    }
}

TEST(ModelTaylor, ResponseWithoutUsablePointsPredictsZero) {
    Samples s(1, 2);
    s.add({-1}, {1, 5});
    s.add({0}, {0, 6});
    s.add({1}, {1, 7});
    // Any non-zero status excludes a value; here 2 removes all of response 1 while response 0
    // keeps its three points.
    for (auto& status : s.status) status[1] = 2;
    ModelTaylor model = s.fit(2);
    for (double x : {-0.7, 0.0, 0.4, 3.0}) {
        // Starting from -1 shows that predict really writes the zero for the response without
        // data.
        double out[2] = {-1.0, -1.0};
        model.predict(&x, out);
        EXPECT_NEAR(out[0], x * x, 1e-13);
        EXPECT_EQ(out[1], 0.0);
    }
}

}  // namespace
