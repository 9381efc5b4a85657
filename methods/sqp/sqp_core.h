#ifndef VARNO_METHODS_SQP_SQP_CORE_H
#define VARNO_METHODS_SQP_SQP_CORE_H

namespace varno {

// Sequential quadratic programming by reverse communication:
//
//   minimise F(x)  subject to  G_j(x) = 0 (j <= ME),  G_j(x) >= 0 (ME < j <= M),  XL <= x <= XU.
//
// Arrays are 1-based in the comments and column-major with the named leading dimension.
//   L (in)              points evaluated together in one line-search step, at least 1
//   M, ME (in)          constraints; the first ME are equalities
//   MMAX (in)           leading dimension of G and DG, at least max(M, 1)
//   N (in)              variables;  NMAX (in): leading dimension of X and C, at least N + 1
//   MNN2 (in)           length of U, at least M + 2N + 2
//   X(NMAX, L) (in/out) column 1 the iterate; columns 1 .. L the points to evaluate
//   F(L), G(MMAX, L)    (in) objective and constraint values at the columns of X
//   DF(NMAX), DG(MMAX, NMAX) (in) gradients at column 1; column N + 1 of DG is scratch
//   U(MNN2) (out)       multipliers: constraints, then lower bounds, then upper bounds
//   XL, XU (in)         bounds;  C(NMAX, NMAX) (in/out): Hessian approximation;  D (out)
//   ACC (in) final accuracy > 0;  ACCQP (in) subproblem accuracy, 0 for the default
//   STPMIN (in)         with L > 1 the smallest first step of a further batch of trial steps,
//                       0 for the default ACC
//   MAXFUN (in) 0..50 trial steps of one line search, with L > 1 batches of L trial steps
//                       1, 0.3, 0.09, ...;  MAXIT (in) iteration limit
//   MAX_NM (in) 0..50 length of the non-monotone history;  TOL_NM (in) its first tolerance
//   TOL_FEAS (in)       at least 0: the largest constraint violation a converged iterate may
//                       have (the sum of the violations must also stay below sqrt(ACC))
//   IPRINT (in) 0..4 report level (4 the full report);  MODE (in) 0 fresh start, 1 warm start
//   IOUT (in)           connected libf2c unit of the report
//   IFAIL (in/out)      0 on the first call. On return: -1 evaluate F and G at columns
//                       1 .. L of X and call again; -2 evaluate DF and DG at column 1 and call
//                       again; 0 or more the run has ended (0 converged).
//   WA, KWA, ACTIVE     real, integer and logical work arrays with their lengths; the caller
//                       keeps them, C, U and X untouched between calls
//
// Not reentrant: a few values are kept in process-wide storage between calls.
void sqpSolve(const int& L,
              const int& M,
              const int& ME,
              const int& MMAX,
              const int& N,
              const int& NMAX,
              const int& MNN2,
              double* X,
              double* F,
              double* G,
              double* DF,
              double* DG,
              double* U,
              const double* XL,
              const double* XU,
              double* C,
              double* D,
              const double& ACC,
              const double& ACCQP,
              const double& STPMIN,
              const int& MAXFUN,
              const int& MAXIT,
              const int& MAX_NM,
              const double& TOL_NM,
              const double& TOL_FEAS,
              const int& IPRINT,
              const int& MODE,
              const int& IOUT,
              int& IFAIL,
              double* WA,
              const int& LWA,
              int* KWA,
              const int& LKWA,
              int* ACTIVE,
              const int& LACTIV);

}  // namespace varno

#endif
