#ifndef VARNO_METHODS_SQP_QL_SOLVER_H
#define VARNO_METHODS_SQP_QL_SOLVER_H

namespace varno {

// Dual active-set solver (Goldfarb-Idnani) for the convex quadratic program
//
//   minimise 1/2 x'Cx + D'x
//   subject to A(j,.) x + B(j)  = 0   j = 1 .. ME
//              A(j,.) x + B(j) >= 0   j = ME+1 .. M
//              XL <= x <= XU
//
// All arrays are 1-based in the documentation and column-major with the leading
// dimensions MMAX (A) and NMAX (C). Arguments, (in)/(out):
//   M, ME (in)        constraints and the leading equality constraints among them
//   MMAX (in)         leading dimension of A, at least max(M, 1)
//   N (in)            variables
//   NMAX (in)         leading dimension of C, at least N
//   MNN (in)          length of U, at least M + 2N
//   C (in)            symmetric matrix; its diagonal may be raised during the call to make it
//                     positive definite and is restored before every return
//   D (in)            linear term;  A, B (in): constraints;  XL, XU (in): bounds
//   X (out)           solution, or the last iterate when the call fails
//   U (out)           multipliers: 1..M constraints, M+1..M+N lower, M+N+1..M+2N upper bounds,
//                     zero for inactive ones, written on success only. Those of inequalities
//                     and bounds are >= 0, and C x + D = A'U(1..M) + U(M+1..M+N) - U(M+N+1..)
//                     (C with its raised diagonal when it had to be repaired)
//   EPS (in)          tolerance
//   IFAIL (out)       0 success; 1 more than 40 (M + N) iterations; 2 insufficient accuracy
//                     (the objective stopped increasing); 3 zero pivot when adding a
//                     constraint; 5 work arrays too short (or dimensions out of range);
//                     100+k constraint k inconsistent (k > M names a bound: M+i lower,
//                     M+N+i upper bound of x_i; XL_i > XU_i gives 100+M+N+i at once)
//   WAR, LWAR         real work array and its length
//   IWAR, LIWAR       integer work array (active constraint indices) and its length
void qlSolve(const int& M,
             const int& ME,
             const int& MMAX,
             const int& N,
             const int& NMAX,
             const int& MNN,
             double* C,
             double* D,
             double* A,
             double* B,
             double* XL,
             double* XU,
             double* X,
             double* U,
             const double& EPS,
             int& IFAIL,
             double* WAR,
             const int& LWAR,
             int* IWAR,
             const int& LIWAR);

}  // namespace varno

#endif
