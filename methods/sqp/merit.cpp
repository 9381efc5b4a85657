/*
 * Evaluates an augmented Lagrangian merit function and its gradient, adapts its penalties, flags
 * constraints for the subproblem, and drives a line search on merit values. Multipliers and
 * penalties share one layout: M constraints, then N lower bounds, then N upper bounds.
 * meritFunction records in ACTIVE which constraints take the quadratic form, and meritGradient
 * reads those flags, so it must follow a meritFunction call with the same point, multipliers and
 * penalties. The line search evaluates nothing itself: it proposes a step and expects the merit
 * value there on its next call.
 */
#include "methods/sqp/merit.h"

#include <algorithm>
#include <cmath>

#include "framework/fortran_array.h"
#include "methods/sqp/sqp_work_layout.h"

namespace varno {

namespace {

// The bound terms of constraint M + i (lower) or M + N + i (upper): with the estimate a,
// the penalty r and the slack b, the bound is treated as active while b <= a / r.
bool boundActive(double a, double r, double b) { return b <= a / r; }

// What a bound contributes to the merit function (with the sign of a subtraction).
double boundTerm(double a, double r, double b) {
    // The two forms meet at the switch, so the merit value stays continuous. With a = 2 and r = 4
    // the switch is at b = 0.5, where both give 0.5: (2 - 1) * 0.5 and 4 / 8.
    return boundActive(a, r, b) ? (a - r * b / 2.0) * b : a * a / (2.0 * r);
}

}  // namespace

// Every entry of R must be positive, since the bound test and the inactive terms divide by it.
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
                   double& PHI) {
    Vec1<const double> x(X, N), g(G), v(V), r(R), xl(XL, N), xu(XU, N);
    Vec1<int> active(ACTIVE);
    double inJ = 0.0;
    double outJ = 0.0;
    for (int j = 1; j <= M; ++j) {
        // Equalities keep the quadratic form whatever the sign of their residual; an inequality
        // leaves it once g exceeds v / r.
        const bool member = j <= ME || v(j) >= r(j) * g(j);
        active(SqpActiveLayout::meritFlag(M, j)) = member ? 1 : 0;
        if (member) {
            inJ += (v(j) - r(j) * g(j) / 2.0) * g(j);
        } else {
            outJ += v(j) * v(j) / (2.0 * r(j));
        }
    }
    PHI = F - inJ - outJ;
    for (int i = 1; i <= N; ++i) {
        PHI -= boundTerm(v(M + i), r(M + i), x(i) - xl(i));
        PHI -= boundTerm(v(M + N + i), r(M + N + i), xu(i) - x(i));
    }
}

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
                   double* DPHI) {
    Vec1<const double> x(X, N), g(G), df(DF), v(V), r(R), xl(XL, N), xu(XU, N);
    ColMajor<const double> dg(DG, MMAX);
    Vec1<const int> active(ACTIVE);
    // DPHI holds the derivatives by x first, then those by the multipliers in the order of V,
    // hence the offsets N, N + M and N + M + N.
    Vec1<double> dphi(DPHI, N + M + 2 * N);
    for (int i = 1; i <= N; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= M; ++j) {
            if (active(SqpActiveLayout::meritFlag(M, j))) sum += dg(j, i) * (v(j) - r(j) * g(j));
        }
        dphi(i) = df(i) - sum;
        double a = v(M + i);
        double rb = r(M + i);
        double b = x(i) - xl(i);
        if (boundActive(a, rb, b)) {
            dphi(i) = dphi(i) - a + rb * b;
            dphi(N + M + i) = -b;
        } else {
            dphi(N + M + i) = -a / rb;
        }
        a = v(M + N + i);
        rb = r(M + N + i);
        b = xu(i) - x(i);
        if (boundActive(a, rb, b)) {
            // The upper slack falls as x grows, so these signs are the reverse of the lower
            // bound's.
            dphi(i) = dphi(i) + a - rb * b;
            dphi(N + M + N + i) = -b;
        } else {
            dphi(N + M + N + i) = -a / rb;
        }
    }
    for (int j = 1; j <= M; ++j)
        dphi(N + j) = active(SqpActiveLayout::meritFlag(M, j)) ? -g(j) : -v(j) / r(j);
}

void updatePenalties(const int& M,
                     const int& N,
                     const double& Q,
                     const double& DELTA,
                     const double& CEILING,
                     const int& ITER,
                     const double& TINY,
                     const double* U,
                     const double* V,
                     double* R) {
    Vec1<const double> u(U), v(V);
    Vec1<double> r(R);
    double t = CEILING;
    if (Q > TINY) t = 2.0 * M / (Q + (1.0 - DELTA));
    for (int j = 1; j <= M + 2 * N; ++j) {
        const double change = u(j) - v(j);
        // Without a multiplier change the first candidate is 0, and the old penalty stays until it
        // exceeds ITER squared. At ITER = 3 a penalty of 4 is kept, as 3 * 2 is larger, while 100
        // drops to 30.
        r(j) = std::max(std::min(t * (change * change), CEILING),
                        std::min(r(j), ITER * std::sqrt(r(j))));
    }
}

void selectActiveConstraints(
    const int& M, const int& ME, const double* V, const double* G, const double& ACC, int* ACTIVE) {
    if (M == 0 || M == ME) return;
    Vec1<const double> v(V), g(G);
    Vec1<int> active(ACTIVE);
    // An inequality is dropped only when its multiplier is exactly zero and its residual exceeds
    // ACC. Flags of equalities are not written here.
    for (int j = ME + 1; j <= M; ++j)
        active(SqpActiveLayout::subproblemFlag(j)) = (v(j) == 0.0 && g(j) > ACC) ? 0 : 1;
}

// Any STATE other than waiting starts a new search, with PHI as the reference value and DLP as the
// slope, which must be negative for descent. K, T, PHI0, DLP and ALPHA carry the search between
// calls, so the caller must leave them alone while STATE is waiting.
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
                    const double& C) {
    if (STATE != kLineSearchWaiting) {
        PHI0 = PHI;
        K = 0;
        ALPHA = ALPHA0;
        T = ALPHA;
    } else {
        if (K >= MAXFUN) {
            STATE = kLineSearchFailed;
            return;
        }
        // DLP already includes the step length here, so this is a sufficient decrease test. A NaN
        // difference fails it and the step is shortened.
        const double diff = PHI - PHI0;
        if (diff <= MU * DLP) {
            STATE = kLineSearchStart;
            return;
        }
        // A NaN interpolation factor (from a NaN merit value) falls back to BETA, so the
        // steps keep shrinking and the step limit ends the search.
        T = std::max(BETA, C * DLP / (DLP - diff));
        ALPHA = T * ALPHA;
    }
    K = K + 1;
    // Keeps DLP equal to the initial slope times ALPHA. With DLP = -1, diff = 0.5, C = 0.5 and
    // BETA = 0.1, T is 1/3, and both ALPHA and DLP shrink to a third.
    DLP = DLP * T;
    STATE = kLineSearchWaiting;
}

}  // namespace varno
