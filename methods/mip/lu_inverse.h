#ifndef VARNO_METHODS_MIP_LU_INVERSE_H
#define VARNO_METHODS_MIP_LU_INVERSE_H

#include "framework/fortran_array.h"

namespace varno {

// A pivot at most this fraction of the matrix's largest entry marks the matrix as singular.
constexpr double kSingularPivotRatio = 1.0e-14;

// Replaces the n x n matrix a by its inverse: LU factorisation with partial pivoting, then
// inversion of the factors. pivots (n ints) and work (n doubles) are scratch. False when the
// matrix is singular; a then holds a partial factorisation.
bool invertInPlace(int n, ColMajor<double> a, int* pivots, double* work);

}  // namespace varno

#endif
