#ifndef VARNO_METHODS_ARM_LEAST_SQUARES_H
#define VARNO_METHODS_ARM_LEAST_SQUARES_H

#include <vector>

#include "framework/fortran_array.h"
#include "methods/arm/svd.h"

namespace varno {

// Singular values below this fraction of the largest one are treated as zero: their
// directions are dropped from the pseudo-inverse. A value equal to the threshold stays.
constexpr double kSingularValueCutoff = 1e-6;

// Work matrices of minimum-norm least-squares fits with p unknowns and at most maxEquations
// equations, sized once for max(p, maxEquations) rows so that systems with fewer equations
// than unknowns are decomposed after padding with zero rows.
class LeastSquaresWork {
   public:
    LeastSquaresWork(int maxEquations, int unknowns);

    // The matrix whose first q rows the caller fills before solveMinimumNorm (1-based).
    ColMajor<double> matrix() { return ColMajor<double>(a.data(), rows, p); }
    int unknowns() const { return p; }

   private:
    friend int solveMinimumNorm(LeastSquaresWork&, int, const double*, double*, int);
    int rows;
    int p;
    std::vector<double> a, w, v, e;
    std::vector<unsigned char> failed;
};

// Minimum-norm least-squares solution x (p entries) of A x = b for the q x p matrix A held in
// the first q rows of work.matrix() (destroyed) and b (q entries): x = V diag(1/w) U' b over
// the singular values that survive the relative cut-off. A singular value that did not
// converge within maxSweeps QR sweeps is set to zero first, so its unreliable direction is
// left out of the solution instead of being inverted. Returns the number of such values.
int solveMinimumNorm(LeastSquaresWork& work,
                     int q,
                     const double* b,
                     double* x,
                     int maxSweeps = kSvdMaxSweepsPerValue);

}  // namespace varno

#endif
