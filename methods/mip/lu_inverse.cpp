#include "methods/mip/lu_inverse.h"

#include <cmath>

#include "methods/mip/blas_level1.h"

namespace varno {

namespace {

double largestMagnitude(int n, const ColMajor<double>& a) {
    double largest = 0.0;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) largest = std::fmax(largest, std::fabs(a(i, j)));
    return largest;
}

// Overwrites a with L (unit lower, below the diagonal) and U such that P a = L U; row j was
// swapped with row pivots(j).
bool factorise(int n, const ColMajor<double>& a, Vec1<int> pivots) {
    const double threshold = kSingularPivotRatio * largestMagnitude(n, a);
    for (int j = 1; j <= n; ++j) {
        const int p = j - 1 + blas::indexOfMaxAbs(n - j + 1, &a(j, j));
        pivots(j) = p;
        // Also catches an all-zero matrix (threshold 0) and NaN entries.
        if (!(std::fabs(a(p, j)) > threshold)) return false;
        if (p != j) blas::swap(n, &a(j, 1), a.ld, &a(p, 1), a.ld);
        if (j < n) {
            blas::scale(n - j, 1.0 / a(j, j), &a(j + 1, j));
            for (int k = j + 1; k <= n; ++k)
                blas::axpy(n - j, -a(j, k), &a(j + 1, j), &a(j + 1, k));
        }
    }
    return true;
}

// Replaces U (upper triangle of a) by its inverse, column by column: column j of inv(U) is
// -inv(U)(1:j-1,1:j-1) U(1:j-1,j) / U(j,j).
void invertUpper(int n, const ColMajor<double>& a, Vec1<double> work) {
    for (int j = 1; j <= n; ++j) {
        a(j, j) = 1.0 / a(j, j);
        const double ajj = -a(j, j);
        for (int k = 1; k < j; ++k) work(k) = a(k, j);
        for (int i = 1; i < j; ++i) {
            double sum = 0.0;
            for (int k = i; k < j; ++k) sum += a(i, k) * work(k);
            a(i, j) = sum * ajj;
        }
    }
}

}  // namespace

bool invertInPlace(int n, ColMajor<double> a, int* pivotData, double* workData) {
    if (n <= 0) return true;
    Vec1<int> pivots(pivotData, n);
    Vec1<double> work(workData, n);
    if (!factorise(n, a, pivots)) return false;
    invertUpper(n, a, work);
    // inv(A) L = inv(U), solved for inv(A) from the last column to the first.
    for (int j = n; j >= 1; --j) {
        for (int i = j + 1; i <= n; ++i) {
            work(i) = a(i, j);
            a(i, j) = 0.0;
        }
        for (int k = j + 1; k <= n; ++k) blas::axpy(n, -work(k), &a(1, k), &a(1, j));
    }
    // Undo the row interchanges of the factorisation as column interchanges of the inverse.
    for (int j = n - 1; j >= 1; --j) {
        const int p = pivots(j);
        if (p != j) blas::swap(n, &a(1, j), 1, &a(1, p), 1);
    }
    return true;
}

}  // namespace varno
