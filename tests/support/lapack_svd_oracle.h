#ifndef VARNO_TESTS_SUPPORT_LAPACK_SVD_ORACLE_H
#define VARNO_TESTS_SUPPORT_LAPACK_SVD_ORACLE_H

#include <vector>

namespace varno_test {

// Singular values of the column-major m x n matrix a, descending, from LAPACK's dgesvd.
std::vector<double> lapackSingularValues(int m, int n, std::vector<double> a);

// Minimum-norm least-squares solution of a x = b (a column-major m x n, any shape) through
// LAPACK's dgesvd, dropping singular values below cutoff times the largest.
std::vector<double> lapackMinimumNormSolution(
    int m, int n, std::vector<double> a, const std::vector<double>& b, double cutoff);

}  // namespace varno_test

#endif
