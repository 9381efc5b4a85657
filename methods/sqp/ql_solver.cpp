// Dual active-set QP solver (Goldfarb-Idnani): the entry checks, the main loop with its
// selection rule, partial and full steps, progress checks and the refinement pass.
//
// The method starts from the unconstrained minimiser and keeps the iterate optimal for the
// constraints in its active set. Each iteration picks the most violated constraint and moves
// primal and dual variables until it holds, dropping active inequalities whose multipliers
// would turn negative on the way. The objective grows with every step, so a violated
// constraint that cannot be brought in proves the problem inconsistent.

#include "methods/sqp/ql_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "methods/sqp/ql_state.h"

namespace varno {

namespace {

// Iterations allowed per constraint and variable.
constexpr int kIterationsPerConstraint = 40;
// The accuracy guard restarts from the active set when the size measure of x falls below this
// fraction of its largest value: the accumulated updates then carry more rounding than x.
constexpr double kMeasureDropRatio = 0.01;
// Iterations before the first progress check (at least this many, at least N), and the
// distance between two checks.
constexpr int kProgressWarmup = 10;
constexpr int kProgressInterval = 3;

enum QlCode {
    kSuccess = 0,
    kIterationLimit = 1,
    kAccuracyLost = 2,
    kZeroPivot = 3,
    kWorkSpace = 5,
    kInconsistentBase = 100,  // plus the constraint's number
};

// The most violated constraint: its number (0 when none) and its scaled violation.
struct Selection {
    int k = 0;
    double violation = 0.0;
};

// The significance test of a residual r next to the size t of the terms it is computed from.
bool significantResidual(double t, double r) {
    const double ar = std::fabs(r);
    return t < t + ar && t + ar < t + 1.5 * ar;
}

// a_j'x. The selection evaluates this for every inactive constraint in every iteration, which
// makes it the solver's inner loop; four partial sums break the chain of dependent additions.
double rowTimesX(const QlState& s, int j) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 1;
    for (; i + 3 <= s.n; i += 4) {
        s0 += s.a(j, i) * s.x(i);
        s1 += s.a(j, i + 1) * s.x(i + 1);
        s2 += s.a(j, i + 2) * s.x(i + 2);
        s3 += s.a(j, i + 3) * s.x(i + 3);
    }
    for (; i <= s.n; ++i) s0 += s.a(j, i) * s.x(i);
    return (s0 + s1) + (s2 + s3);
}

Selection selectConstraint(const QlState& s) {
    Selection best;
    for (int j = 1; j <= s.m; ++j) {
        if (!(s.factor(j) > 0.0)) continue;  // active, or an all-zero row that always holds
        const double r = rowTimesX(s, j) - s.b(j);
        double v = -r * s.factor(j);
        if (s.isEquality(j)) v = std::fabs(v);
        // Only a would-be winner needs the significance test, and with it the size of the terms.
        if (!(v > best.violation)) continue;
        double t = std::fabs(s.b(j));
        for (int i = 1; i <= s.n; ++i) t += std::fabs(s.x(i) * s.a(j, i));
        if (!significantResidual(t, r)) continue;
        best.violation = v;
        best.k = j;
    }
    for (int i = 1; i <= s.n; ++i) {
        if (s.factor(s.m + i) < 0.0) continue;  // one of the bounds is active
        const double below = s.xl(i) - s.x(i);
        if (below > 0.0) {
            if (below > best.violation) {
                best.violation = below;
                best.k = s.m + i;
            }
        } else if (below < 0.0) {
            const double above = s.x(i) - s.xu(i);
            if (above > best.violation) {
                best.violation = above;
                best.k = s.m + s.n + i;
            }
        }
    }
    return best;
}

// S = sum |x_i| (|D_i| + |C_ii x_i|), the size of the terms the objective is made of.
double sizeMeasure(const QlState& s) {
    double sum = 0.0;
    for (int i = 1; i <= s.n; ++i) {
        sum += std::fabs(s.x(i)) * (std::fabs(s.d(i)) + std::fabs(s.c(i, i) * s.x(i)));
    }
    return sum;
}

void saveX(QlState& s) {
    for (int i = 1; i <= s.n; ++i) s.savedX(i) = s.x(i);
}

// Whether the objective rose significantly since savedX: dq is twice the increase, sq the
// size of its terms.
bool objectiveIncreased(const QlState& s) {
    double dq = 0.0, sq = 0.0;
    for (int i = 1; i <= s.n; ++i) {
        const double step = s.x(i) - s.savedX(i);
        double cx = 0.0, acx = 0.0;
        for (int k = 1; k <= s.n; ++k) {
            const double term = s.c(i, k) * (s.savedX(k) + s.x(k));
            cx += term;
            acx += std::fabs(term);
        }
        dq += (2.0 * s.d(i) + cx) * step;
        sq += (std::fabs(2.0 * s.d(i)) + acx) * std::fabs(step);
    }
    return !(sq + dq <= sq || sq + 1.5 * dq <= sq + dq);
}

// Restart: x and the multipliers from the active set alone. Outside refinement, active
// inequalities with negative multipliers are then dropped one at a time.
void restart(QlState& s) {
    qlSolveOnActiveSet(s, true);
    if (!s.refining) {
        while (qlDropFirstNegative(s)) qlSolveOnActiveSet(s, true);
    }
}

// Refinement: correct x and the multipliers from the residuals and the gradient at x, then
// drop negative multipliers with a correction after each.
void refine(QlState& s) {
    qlSolveOnActiveSet(s, false);
    while (qlDropFirstNegative(s)) qlSolveOnActiveSet(s, false);
}

// u_p <- u_p - t dualStep_p for the active constraints; inequality multipliers stay >= 0.
void stepMultipliers(QlState& s, double t) {
    for (int p = 1; p <= s.nact; ++p) {
        s.u(p) -= t * s.dualStep(p);
        if (!s.isEquality(s.active(p)) && s.u(p) < 0.0) s.u(p) = 0.0;
    }
}

// x <- x + t * pivot * Z(., nact + 1), the primal step along the new constraint's direction.
void stepPrimal(QlState& s, double t, double pivot) {
    const int col = s.nact + 1;
    for (int i = 1; i <= s.n; ++i) s.x(i) += t * pivot * s.z(i, col);
}

// The blocking active inequality: among those whose multipliers decrease along the step,
// the one reaching 0 first (the earlier in active order on ties). Returns 0 when none.
int blockingConstraint(const QlState& s, double& t1) {
    int blocking = 0;
    t1 = std::numeric_limits<double>::infinity();
    for (int p = 1; p <= s.nact; ++p) {
        if (s.isEquality(s.active(p)) || !(s.dualStep(p) > 0.0)) continue;
        const double ratio = std::fabs(s.u(p) / s.dualStep(p));
        if (ratio < t1) {
            t1 = ratio;
            blocking = p;
        }
    }
    return blocking;
}

enum class AddResult { kAdded, kInconsistent, kZeroPivot };

// Brings the violated constraint k into the active set. residual is the value of
// sign * (n_k'x - b_k), negative; sign flips an equality that is violated from above.
AddResult addConstraint(QlState& s, int k, double sign, double residual) {
    double mult = 0.0;  // the running multiplier of k
    for (;;) {
        qlTransformNormal(s, k, sign);
        qlRotateIntoPivot(s);
        qlSolveDualStep(s);
        double pivot = 0.0;
        const bool independent = qlIsIndependent(s, k, sign, pivot);
        if (independent && pivot == 0.0) return AddResult::kZeroPivot;

        double t1 = 0.0;
        const int blocking = blockingConstraint(s, t1);
        if (!independent) {
            // No primal direction: only the multipliers can move, and only until an active
            // inequality leaves.
            if (blocking == 0) return AddResult::kInconsistent;
            stepMultipliers(s, t1);
            s.u(blocking) = 0.0;
            mult += t1;
            qlDropConstraint(s, blocking);
            continue;
        }
        // The full step makes k hold: t2 = -residual / pivot^2.
        const double t2 = -residual / (pivot * pivot);
        if (blocking == 0 || 1.0 - t1 / t2 <= 0.0) {
            stepPrimal(s, t2, pivot);
            stepMultipliers(s, t2);
            mult += t2;
            qlAppendConstraint(s, k, sign, pivot, mult);
            return AddResult::kAdded;
        }
        stepPrimal(s, t1, pivot);
        stepMultipliers(s, t1);
        s.u(blocking) = 0.0;
        mult += t1;
        residual *= 1.0 - t1 / t2;
        qlDropConstraint(s, blocking);
    }
}

// Residual n_k'x - b_k of constraint k at the current x.
double residualOf(const QlState& s, int k) {
    double r = -s.rhs(k);
    for (int i = 1; i <= s.n; ++i) r += s.normalEntry(k, i) * s.x(i);
    return r;
}

// The main loop; returns the solver's code.
int runLoop(QlState& s) {
    restart(s);
    s.largestMeasure = sizeMeasure(s);
    s.iteration = 1;
    s.progressCounter = -std::max(s.n, kProgressWarmup);

    for (;;) {
        int endCode = -1;
        const Selection sel = selectConstraint(s);
        if (sel.violation <= s.eps) endCode = kSuccess;

        if (endCode < 0) {
            if (++s.iteration > s.iterationLimit) return kIterationLimit;
            ++s.progressCounter;
            if (s.progressCounter == 0) {
                saveX(s);
            } else if (s.progressCounter == kProgressInterval) {
                if (objectiveIncreased(s)) {
                    s.progressCounter = 0;
                    saveX(s);
                } else {
                    endCode = kAccuracyLost;
                }
            }
        }

        if (endCode < 0) {
            const double r = residualOf(s, sel.k);
            const double sign = (s.isEquality(sel.k) && r > 0.0) ? -1.0 : 1.0;
            switch (addConstraint(s, sel.k, sign, sign * r)) {
                case AddResult::kZeroPivot:
                    return kZeroPivot;
                case AddResult::kInconsistent:
                    endCode = kInconsistentBase + sel.k;
                    break;
                case AddResult::kAdded:
                    if (s.refining) refine(s);
                    break;
            }
        }

        if (endCode >= 0) {
            // The first end starts the refinement pass; the second is final.
            if (s.refining) return endCode;
            s.refining = true;
            refine(s);
            continue;
        }

        // Accuracy guard.
        const double measure = sizeMeasure(s);
        if (measure < kMeasureDropRatio * s.largestMeasure) {
            restart(s);
            s.largestMeasure = sizeMeasure(s);
        } else {
            s.largestMeasure = std::max(s.largestMeasure, measure);
        }
    }
}

}  // namespace

QlWorkLayout::QlWorkLayout(int m, int mmax, int n, int nmax) {
    rhs = 1;
    multipliers = mmax + 1;
    z = multipliers + nmax;
    r = z + n * n;
    work = r + nmax * (nmax + 3) / 2;
    savedDiag = work + nmax;
    savedX = savedDiag + nmax;
    factors = savedX + nmax;
    dualStep = factors + m + n;
    scratch = dualStep + nmax;
    end = scratch + nmax;
}

long long QlWorkLayout::requiredLength(int m, int mmax, int nmax) {
    const long long nm = nmax;
    return 1 + mmax + (3 * nm * nm) / 2 + 10 * nm + m;
}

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
             const int& LIWAR) {
    // Dimensions that would take the arrays out of their bounds are refused like short work
    // arrays.
    if (N < 1 || M < 0 || ME < 0 || ME > M || MMAX < std::max(M, 1) || NMAX < N ||
        QlWorkLayout::requiredLength(M, MMAX, NMAX) > LWAR || LIWAR < N || MNN < M + 2 * N) {
        IFAIL = kWorkSpace;
        return;
    }

    const QlWorkLayout layout(M, MMAX, N, NMAX);
    // The view of WAR(pos .. pos + len - 1).
    auto slice = [WAR](int pos, int len) { return Vec1<double>(WAR + (pos - 1), len); };
    QlState s;
    s.m = M;
    s.me = ME;
    s.n = N;
    s.eps = EPS;
    s.c = ColMajor<double>(C, NMAX, N);
    s.d = Vec1<double>(D, N);
    s.a = ColMajor<double>(A, MMAX, N);
    s.xl = Vec1<double>(XL, N);
    s.xu = Vec1<double>(XU, N);
    s.x = Vec1<double>(X, N);
    s.b = slice(layout.rhs, std::max(M, 1));
    s.u = slice(layout.multipliers, NMAX);
    s.z = ColMajor<double>(WAR + (layout.z - 1), N, N);
    s.r = slice(layout.r, layout.work - layout.r);
    s.work = slice(layout.work, NMAX);
    s.savedDiag = slice(layout.savedDiag, NMAX);
    s.savedX = slice(layout.savedX, NMAX);
    s.factor = slice(layout.factors, M + N);
    s.dualStep = slice(layout.dualStep, NMAX);
    s.scratch = slice(layout.scratch, NMAX);
    s.active = Vec1<int>(IWAR, LIWAR);
    s.iterationLimit = kIterationsPerConstraint * (M + N);

    for (int j = 1; j <= M; ++j) s.b(j) = -B[j - 1];
    const int normaliseCode = qlNormalise(s);
    if (normaliseCode != 0) {
        IFAIL = normaliseCode;
        return;
    }
    for (int i = 1; i <= N; ++i) {
        // A variable whose bounds cross has no feasible value; the selection would otherwise
        // never look at its upper bound once the lower one is active.
        if (s.xl(i) > s.xu(i)) {
            IFAIL = kInconsistentBase + M + N + i;
            return;
        }
    }

    qlFactorise(s);
    s.nact = 0;
    IFAIL = runLoop(s);
    qlRestoreDiagonal(s);

    if (IFAIL == kSuccess) {
        const Vec1<double> u(U, MNN);
        for (int k = 1; k <= M + 2 * N; ++k) u(k) = 0.0;
        for (int p = 1; p <= s.nact; ++p) u(s.active(p)) = s.u(p);
    }
}

}  // namespace varno
