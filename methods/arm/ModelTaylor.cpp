/*
 * Fits one polynomial per response by least squares and evaluates those polynomials at new points.
 * The constructor sizes the arrays and runs the fit, so a constructed model is ready for predict.
 * computeBasis fixes the order of the terms for fit and predict alike, which is what lets
 * coefficient k multiply basis value k. Both write through the one scratch array basis, so calls
 * of predict on the same model must not overlap.
 */
#include "methods/arm/ModelTaylor.h"

#include <cstdint>
#include <vector>

#include "framework/array_utils.h"
#include "methods/arm/least_squares.h"

namespace {
constexpr int kQuadratic = 2;
}  // namespace

// The member order matters: numberOfTerms must be known before coefficients is allocated. The
// count is formed in 64 bits, because n * (n + 1) leaves the int range from n = 46341 on. For n =
// 3 and order 2 it is 3 + 1 + 6 = 10.
ModelTaylor::ModelTaylor(const int& numberOfVariables,
                         const int& numberOfResponses,
                         const int& numberOfPoints,
                         double** points,
                         double** values,
                         unsigned char** statuses,
                         const int& order)
    : numberOfVariables(numberOfVariables),
      numberOfResponses(numberOfResponses),
      order(order),
      numberOfTerms(varno::addressableCount(
          std::int64_t(numberOfVariables) + 1 +
          (order == kQuadratic ? std::int64_t(numberOfVariables) * (numberOfVariables + 1) / 2
                               : 0))),
      coefficients(varno::allocRows<double>(numberOfResponses, numberOfTerms)),
      basis(nullptr) {
    // A constructor that throws runs no destructor: what it holds is freed here.
    try {
        basis = varno::allocArray<double>(numberOfTerms);
        fit(numberOfPoints, points, values, statuses);
    } catch (...) {
        varno::freeRows(coefficients, numberOfResponses);
        varno::freeArray(basis);
        throw;
    }
}

ModelTaylor::~ModelTaylor() {
    varno::freeRows(coefficients, numberOfResponses);
    varno::freeArray(basis);
}

void ModelTaylor::computeBasis(const double* x, double* out) const {
    int k = 0;
    out[k++] = 1.0;
    for (int i = 0; i < numberOfVariables; ++i) out[k++] = x[i];
    if (order == kQuadratic) {
        for (int i = 0; i < numberOfVariables; ++i)
            for (int j = i; j < numberOfVariables; ++j) out[k++] = x[i] * x[j];
    }
}

void ModelTaylor::predict(const double* x, double* out) {
    computeBasis(x, basis);
    for (int r = 0; r < numberOfResponses; ++r) {
        double sum = 0.0;
        for (int k = 0; k < numberOfTerms; ++k) sum += coefficients[r][k] * basis[k];
        out[r] = sum;
    }
}

void ModelTaylor::fit(int numberOfPoints,
                      double** points,
                      double** values,
                      unsigned char** statuses) {
    const int p = numberOfTerms;
    varno::LeastSquaresWork work(numberOfPoints, p);
    varno::ColMajor<double> a = work.matrix();
    // At least one element, so that b.data() points at storage even without points.
    std::vector<double> b(numberOfPoints > 0 ? numberOfPoints : 1);
    for (int r = 0; r < numberOfResponses; ++r) {
        // Row q of A is the basis of the q-th usable point, in the points' order.
        int q = 0;
        for (int i = 0; i < numberOfPoints; ++i) {
            if (statuses[i][r] != 0) continue;
            computeBasis(points[i], basis);
            ++q;
            // The matrix counts its rows and columns from 1, basis and b count from 0.
            for (int k = 0; k < p; ++k) a(q, k + 1) = basis[k];
            b[q - 1] = values[i][r];
        }
        // No usable point leaves the response's coefficients at 0.
        unconvergedValues += varno::solveMinimumNorm(work, q, b.data(), coefficients[r]);
    }
}
