#ifndef VARNO_METHODS_SQP_MERIT_H
#define VARNO_METHODS_SQP_MERIT_H

namespace varno {

// The augmented Lagrangian merit function of the SQP iteration and its one-step-at-a-time
// line-search rule. The bounds count as 2N further constraints: index M + i is
// x_i - XL_i >= 0, index M + N + i is XU_i - x_i >= 0. Arrays are 1-based in the comments:
// V, R, U have M + 2N entries, ACTIVE at least 2M, DPHI N + M + 2N, the others N or M.

// PHI at (X, V) with penalties R (all positive). Constraint j belongs to the set J when
// j <= ME or V_j >= R_j g_j; the membership is written to ACTIVE(M + j) for meritGradient.
void meritFunction(const int& M,
                   const int& ME,
                   const int& N,
                   const double* X,
                   const double& F,
                   const double* G,
                   const double* V,
                   const double* R,
                   const double* XL,
                   const double* XU,
                   int* ACTIVE,
                   double& PHI);

// DPHI, the gradient of the merit function with respect to x (1 .. N) and to the estimates V
// (N + 1 .. N + M + 2N), using the set J of the last meritFunction call.
void meritGradient(const int& M,
                   const int& N,
                   const double* X,
                   const double* G,
                   const double* DF,
                   const double* DG,
                   const int& MMAX,
                   const double* V,
                   const double* R,
                   const double* XL,
                   const double* XU,
                   const int* ACTIVE,
                   double* DPHI);

// New penalties from Q = d'Cd of the search direction, DELTA and the iteration number: a
// penalty grows with the squared change of its multiplier, up to CEILING, and may shrink
// towards ITER * sqrt(R_j).
void updatePenalties(const int& M,
                     const int& N,
                     const double& Q,
                     const double& DELTA,
                     const double& CEILING,
                     const int& ITER,
                     const double& TINY,
                     const double* U,
                     const double* V,
                     double* R);

// ACTIVE(ME + 1 .. M): the inequality constraints that are relaxed by DELTA in the next
// subproblem; all of them except those with a zero estimate that hold by more than ACC.
void selectActiveConstraints(
    const int& M, const int& ME, const double* V, const double* G, const double& ACC, int* ACTIVE);

// States of the line-search rule.
constexpr int kLineSearchStart = 0;     // not started, or a step was accepted
constexpr int kLineSearchWaiting = -1;  // a merit value at ALPHA is requested
constexpr int kLineSearchFailed = 1;    // the step limit was reached

// One step of the line search. From a state other than kLineSearchWaiting it starts: PHI0 =
// PHI, ALPHA = ALPHA0. From kLineSearchWaiting the value PHI at ALPHA is tested with the
// Armijo rule PHI - PHI0 <= MU * DLP, where DLP carries the directional derivative times the
// product of the step factors taken so far; a rejected step is shrunk by the larger of BETA
// and the minimiser of the interpolating quadratic (weighted by C; C = 0 gives the steps 1,
// BETA, BETA^2, ...). K counts the trial steps; at K >= MAXFUN the search fails without
// testing the last value. PHI0 and T are kept by the caller between steps.
void lineSearchStep(double& ALPHA,
                    const double& ALPHA0,
                    const double& PHI,
                    double& DLP,
                    const double& MU,
                    const double& BETA,
                    int& K,
                    const int& MAXFUN,
                    int& STATE,
                    double& PHI0,
                    double& T,
                    const double& C);

}  // namespace varno

#endif
