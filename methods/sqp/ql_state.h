#ifndef VARNO_METHODS_SQP_QL_STATE_H
#define VARNO_METHODS_SQP_QL_STATE_H

// Internal pieces of the dual active-set QP solver: the layout of its real work array, the
// working state of one call and the steps that operate on it. Only the solver's own units
// and its tests include this header.

#include <cmath>

#include "framework/fortran_array.h"

namespace varno {

// Positions (1-based) of the sub-arrays of the real work array WAR. WAR(1..M) holds the
// right-hand sides b = -B; the core area starts at MMAX + 1 and holds, in this order, the
// multipliers of the active constraints, the matrix Z (leading dimension N), the packed upper
// triangle R, a work vector, the saved diagonal of C, a saved copy of x and the normalisation
// factors of the M general constraints and the N variables. Two scratch vectors follow in the
// room the core area's length leaves after those.
struct QlWorkLayout {
    int rhs;          // b(1..M)
    int multipliers;  // multipliers of the active constraints (NMAX)
    int z;            // Z, N by N
    int r;            // R packed by columns, NMAX (NMAX + 3) / 2
    int work;         // transformed normal of the constraint being added (NMAX)
    int savedDiag;    // the caller's diagonal of C (NMAX)
    int savedX;       // x at the last progress check (NMAX)
    int factors;      // normalisation factors, M + N
    int dualStep;     // change of the active multipliers per unit step (NMAX)
    int scratch;      // gradient of the objective, or the normal being transformed (NMAX)
    int end;          // one past the last position used

    QlWorkLayout(int m, int mmax, int n, int nmax);

    // The smallest LWAR the entry check accepts (64-bit: it may exceed any int for absurd
    // dimensions, which the check then refuses).
    static long long requiredLength(int m, int mmax, int nmax);
};

// What one call of the solver works on. The views point into the caller's arrays; nothing
// is allocated.
struct QlState {
    // The problem: constraint j reads a_j'x >= b_j (= for j <= me); constraint m + i is the
    // lower bound x_i >= xl_i, m + n + i the upper bound -x_i >= -xu_i.
    int m = 0, me = 0, n = 0;
    double eps = 0.0;    // tolerance of violations, pivots and the definiteness repair
    ColMajor<double> c;  // objective matrix (its diagonal may carry the repair shift)
    Vec1<double> d, b, xl, xu, x;
    ColMajor<double> a;  // general constraint normals, one per row

    // Factorisations: J = Z satisfies Z' C Z = I, and Z' N_A = [R; 0] for the matrix N_A of the
    // active normals in active order. The first nact columns of Z span the range of those
    // normals in the metric of C, the others its complement.
    ColMajor<double> z;
    Vec1<double> r;    // packed upper triangle, R(i, j) at i + j (j - 1) / 2
    Vec1<double> u;    // multipliers of the active constraints, in active order
    Vec1<int> active;  // indices of the active constraints, in active order
    int nact = 0;

    Vec1<double> work, savedDiag, savedX, dualStep, scratch;
    // Normalisation factors 1 / |a_j| (0 for an all-zero row) and, at m + i, 1 for variable i.
    // A negative sign marks the constraint (or one of the variable's bounds) as active.
    Vec1<double> factor;
    double diag = 0.0;  // shift currently added to the diagonal of C

    // Loop control.
    bool refining = false;  // the loop has ended once; results are being polished
    int iteration = 0;
    int iterationLimit = 0;
    int progressCounter = 0;      // schedules the check that the objective still increases
    double largestMeasure = 0.0;  // of the accuracy guard

    double& rAt(int i, int j) const { return r(i + j * (j - 1) / 2); }

    // Entry i of the normal of constraint k, and its right-hand side.
    double normalEntry(int k, int i) const {
        if (k <= m) return a(k, i);
        if (k <= m + n) return k - m == i ? 1.0 : 0.0;
        return k - m - n == i ? -1.0 : 0.0;
    }
    double rhs(int k) const {
        if (k <= m) return b(k);
        if (k <= m + n) return xl(k - m);
        return -xu(k - m - n);
    }
    // Slot of constraint k in the factor array (both bounds of a variable share one).
    int factorSlot(int k) const { return k <= m + n ? k : k - n; }
    bool isEquality(int k) const { return k <= me; }
    // The factor used to scale the tests of constraint k: 1 / |a_k| or 1 for a bound.
    double scale(int k) const { return k <= m ? std::fabs(factor(k)) : 1.0; }
};

// Preparation (ql_factor.cpp).
// Normalisation factors of the general constraints; 100 + j for an all-zero row j that cannot
// hold, 0 otherwise.
int qlNormalise(QlState& s);
// Makes C numerically positive definite by a diagonal shift when needed, factorises it and
// sets Z to the inverse Cholesky factor.
void qlFactorise(QlState& s);
// Puts the caller's diagonal back.
void qlRestoreDiagonal(QlState& s);

// Active-set operations (ql_active_set.cpp).
// work = sign * Z' n_k.
void qlTransformNormal(QlState& s, int k, double sign);
// Rotates work(nact + 1 .. n) into work(nact + 1), applying the rotations to Z.
void qlRotateIntoPivot(QlState& s);
// dualStep(1 .. nact) = R^{-1} work(1 .. nact).
void qlSolveDualStep(QlState& s);
// Decides whether sign * n_k is linearly independent of the active normals; pivot receives
// the component of the transformed normal along Z(., nact + 1).
bool qlIsIndependent(QlState& s, int k, double sign, double& pivot);
// Appends constraint k with multiplier mult; the new column of R is work(1 .. nact), pivot.
void qlAppendConstraint(QlState& s, int k, double sign, double pivot, double mult);
// Removes the active constraint at position pos and restores the factorisations.
void qlDropConstraint(QlState& s, int pos);
// Solves for x and the active multipliers with the active constraints held as equalities,
// as a correction of the current x, or from x = 0 when fromZero is set.
void qlSolveOnActiveSet(QlState& s, bool fromZero);
// Drops the first active inequality whose multiplier is negative; false when there is none.
bool qlDropFirstNegative(QlState& s);

}  // namespace varno

#endif
