// Preparation of the dual active-set QP solver: normalisation of the constraints, the
// positive-definiteness repair of C and the factorisations the main loop starts from.

#include <algorithm>
#include <cmath>

#include "methods/sqp/ql_state.h"

namespace varno {

int qlNormalise(QlState& s) {
    for (int j = 1; j <= s.m; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= s.n; ++i) sum += s.a(j, i) * s.a(j, i);
        if (sum == 0.0) {
            // 0 >= b_j (or 0 = b_j) is a fixed statement: either it always holds and the row is
            // never looked at again, or no x satisfies it.
            const double bj = s.b(j);
            if (bj != 0.0 && (j <= s.me || bj > 0.0)) return 100 + j;
            s.factor(j) = 0.0;
        } else {
            s.factor(j) = 1.0 / std::sqrt(sum);
        }
    }
    for (int i = 1; i <= s.n; ++i) s.factor(s.m + i) = 1.0;
    return 0;
}

namespace {

// Shift that the 2 by 2 principal submatrices and the diagonal ask for: the largest of 0,
// eps - C_ii and, for each pair i < k, -min(C_ii, C_kk) + C_ik^2 / (|C_ii - C_kk| + |C_ik|).
// The pair term is negative for every positive definite 2 by 2 block, so a well-conditioned
// matrix is left alone.
double initialShift(const QlState& s) {
    double shift = 0.0;
    for (int i = 1; i <= s.n; ++i) shift = std::max(shift, s.eps - s.c(i, i));
    for (int k = 2; k <= s.n; ++k) {
        for (int i = 1; i < k; ++i) {
            const double cii = s.c(i, i), ckk = s.c(k, k), cik = s.c(i, k);
            const double den = std::fabs(cii - ckk) + std::fabs(cik);
            if (den > 0.0) shift = std::max(shift, -std::min(cii, ckk) + cik * cik / den);
        }
    }
    return shift;
}

void applyShift(QlState& s) {
    for (int i = 1; i <= s.n; ++i) s.c(i, i) = s.savedDiag(i) + s.diag;
}

// Cholesky factorisation C = R'R into the packed R, column by column from the upper triangle
// of C. Returns 0, or the column whose pivot (before its square root) fell below eps, with
// that pivot in pivot.
int cholesky(QlState& s, double& pivot) {
    for (int j = 1; j <= s.n; ++j) {
        for (int i = 1; i < j; ++i) {
            double sum = s.c(i, j);
            for (int k = 1; k < i; ++k) sum -= s.rAt(k, i) * s.rAt(k, j);
            s.rAt(i, j) = sum / s.rAt(i, i);
        }
        double sum = s.c(j, j);
        for (int k = 1; k < j; ++k) sum -= s.rAt(k, j) * s.rAt(k, j);
        if (sum < s.eps) {
            pivot = sum;
            return j;
        }
        s.rAt(j, j) = std::sqrt(sum);
    }
    return 0;
}

// |w|^2 for the vector w with w_j = 1 that completes the failed column j: the leading j by j
// block of C satisfies w'Cw = pivot, so pivot / |w|^2 measures how far it is from definite.
double completingVectorNormSquared(QlState& s, int j) {
    // Solve R(1..j-1, 1..j-1) w = -R(1..j-1, j) by back substitution, in the work vector.
    double norm2 = 1.0;
    for (int i = j - 1; i >= 1; --i) {
        double sum = -s.rAt(i, j);
        for (int k = i + 1; k < j; ++k) sum -= s.rAt(i, k) * s.work(k);
        s.work(i) = sum / s.rAt(i, i);
        norm2 += s.work(i) * s.work(i);
    }
    return norm2;
}

// Z = R^{-1}, upper triangular, column by column.
void invertFactor(QlState& s) {
    for (int j = 1; j <= s.n; ++j) {
        for (int i = j + 1; i <= s.n; ++i) s.z(i, j) = 0.0;
        s.z(j, j) = 1.0 / s.rAt(j, j);
        for (int i = j - 1; i >= 1; --i) {
            double sum = 0.0;
            for (int k = i + 1; k <= j; ++k) sum += s.rAt(i, k) * s.z(k, j);
            s.z(i, j) = -sum / s.rAt(i, i);
        }
    }
}

}  // namespace

void qlFactorise(QlState& s) {
    for (int i = 1; i <= s.n; ++i) s.savedDiag(i) = s.c(i, i);
    s.diag = initialShift(s);
    if (s.diag > 0.0) {
        // Doubling keeps the shifted matrix clear of the boundary the estimate sits on.
        s.diag *= 2.0;
        applyShift(s);
    }
    double pivot = 0.0;
    for (int j = cholesky(s, pivot); j != 0; j = cholesky(s, pivot)) {
        // Each failure raises the shift by more than eps and doubles it, so the loop ends.
        s.diag = 2.0 * (s.diag + s.eps - pivot / completingVectorNormSquared(s, j));
        applyShift(s);
        if (!std::isfinite(s.diag)) break;
    }
    invertFactor(s);
}

void qlRestoreDiagonal(QlState& s) {
    if (s.diag == 0.0) return;
    for (int i = 1; i <= s.n; ++i) s.c(i, i) = s.savedDiag(i);
    s.diag = 0.0;
}

}  // namespace varno
