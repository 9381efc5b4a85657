#ifndef VARNO_METHODS_ARM_SVD_H
#define VARNO_METHODS_ARM_SVD_H

#include "framework/fortran_array.h"

namespace varno {

// QR sweeps spent on one singular value before it is declared not converged.
constexpr int kSvdMaxSweepsPerValue = 100;

// Golub-Reinsch singular value decomposition A = U diag(w) V' of an m x n matrix with
// m >= n (pad a wide matrix with zero rows first): Householder bidiagonalization, accumulation
// of the left and right transformations, then diagonalization of the bidiagonal matrix by
// implicitly shifted QR sweeps. The singular values come out non-negative and unordered.
// Arguments, (in)/(out):
//   m, n (in)        rows and columns, m >= n >= 0
//   a (in/out)       m x n matrix A (leading dimension at least m); overwritten by U
//   w (out)          n singular values
//   v (out)          n x n orthogonal matrix V (leading dimension at least n)
//   e (work)         n elements: the superdiagonal of the bidiagonal matrix
//   failed (out)     n flags: failed(k) = 1 when value k did not converge within maxSweeps
//                    sweeps (its w(k) is then only approximate and U, V still hold the
//                    rotations applied so far), else 0
//   maxSweeps (in)   sweep limit per singular value
// Returns the number of singular values that did not converge. A value that does not converge
// is left as it stands and the diagonalization goes on with the next one, so one stubborn
// value never spoils the others. Allocates nothing.
int singularValueDecomposition(int m,
                               int n,
                               ColMajor<double> a,
                               Vec1<double> w,
                               ColMajor<double> v,
                               Vec1<double> e,
                               Vec1<unsigned char> failed,
                               int maxSweeps = kSvdMaxSweepsPerValue);

}  // namespace varno

#endif
