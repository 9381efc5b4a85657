#include "methods/mip/mip_qp_solver.h"

#include <algorithm>
#include <new>
#include <vector>

#include "framework/fortran_array.h"
#include "methods/mip/qp_active_set.h"
#include "methods/mip/qp_report.h"
#include "methods/mip/sqp_engine_state.h"

namespace varno {

namespace {

// A relaxation at or below this value means the linearised constraints could only be met by
// (almost) dropping the violated ones.
constexpr double kRelaxationFloor = 1.0e-6;
// When the relaxation settles strictly inside its range, its upper bound is lowered to this
// fraction of the value reached and the program is solved once more.
constexpr double kRelaxationShrink = 0.9;
// The relaxation has no curvature of its own; this tiny one keeps every KKT matrix regular
// without moving the solution measurably (its gradient is at most 1e-6 against the reward).
constexpr double kRelaxationCurvature = 1.0e-6;
// Start points whose constraints are violated by at most this much count as feasible.
constexpr double kStartFeasibility = 1.0e-12;

// Constraint list: 1..N1 lower bounds, N1+1..2 N1 upper bounds, then the M general ones.
struct QpLayout {
    int n1;
    int lowerBound(int k) const { return k - 1; }        // k = 1..N1
    int upperBound(int k) const { return n1 + k - 1; }   // k = 1..N1
    int general(int i) const { return 2 * n1 + i - 1; }  // i = 1..M
};

void buildProgram(int n,
                  int M,
                  int E,
                  const double* c,
                  const double* A,
                  const double* B,
                  const double* g,
                  double relaxationUpper,
                  QpCoreProblem& qp) {
    const int n1 = n + 1;
    const QpLayout at{n1};
    qp.nv = n1;
    qp.nc = 2 * n1 + M;
    qp.H.assign(static_cast<std::size_t>(n1) * n1, 0.0);
    qp.h.assign(static_cast<std::size_t>(n1), 0.0);
    qp.C.assign(static_cast<std::size_t>(n1) * qp.nc, 0.0);
    qp.b.assign(static_cast<std::size_t>(qp.nc), 0.0);
    qp.equality.assign(static_cast<std::size_t>(qp.nc), 0);

    ColMajor<double> H(qp.H.data(), n1, n1);
    ColMajor<const double> Bv(B, n1, n1);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) H(i, j) = Bv(i, j);
    H(n1, n1) = kRelaxationCurvature;
    for (int k = 1; k <= n; ++k) qp.h[k - 1] = -g[k - 1];
    qp.h[n1 - 1] = -kRelaxationReward;

    ColMajor<double> C(qp.C.data(), n1, qp.nc);
    for (int k = 1; k <= n1; ++k) {
        const bool relaxation = k == n1;
        C(k, at.lowerBound(k) + 1) = 1.0;
        qp.b[at.lowerBound(k)] = relaxation ? 0.0 : -kStepBound;
        C(k, at.upperBound(k) + 1) = -1.0;
        qp.b[at.upperBound(k)] = relaxation ? -relaxationUpper : -kStepBound;
    }
    ColMajor<const double> Av(A, n1, M);
    for (int i = 1; i <= M; ++i) {
        const int j = at.general(i) + 1;
        for (int k = 1; k <= n; ++k) C(k, j) = Av(k, i);
        if (i <= E || c[i - 1] < 0.0) {
            // Equality or violated inequality: a'd + c xi (=) >= 0, met by any step at xi = 0.
            C(n1, j) = c[i - 1];
            qp.b[j - 1] = 0.0;
            qp.equality[j - 1] = i <= E;
        } else {
            qp.b[j - 1] = -c[i - 1];
        }
    }
}

// Feasible start and its working set: d = 0 with the relaxation at its upper bound when that
// satisfies the linearisations, else the relaxed point d = 0, xi = 0, which always does.
bool chooseStart(const QpCoreProblem& qp,
                 double relaxationUpper,
                 std::vector<double>& x,
                 std::vector<int>& working) {
    const QpLayout at{qp.nv};
    x.assign(static_cast<std::size_t>(qp.nv), 0.0);
    x[qp.nv - 1] = relaxationUpper;
    int relaxationBound = at.upperBound(qp.nv);
    if (largestViolation(qp, x) > kStartFeasibility) {
        x[qp.nv - 1] = 0.0;
        relaxationBound = at.lowerBound(qp.nv);
        if (largestViolation(qp, x) > kStartFeasibility) return false;
    }
    working.clear();
    working.push_back(relaxationBound);
    for (int j = 0; j < qp.nc; ++j)
        if (qp.equality[j]) working.push_back(j);
    return true;
}

}  // namespace

int qpWorkLength(int n, int M) { return sqpWorkLength(n, M); }

void solveQp(const int& n,
             const int& M,
             const int& E,
             const double* c,
             const double* A,
             const double* B,
             const double* g,
             double* work,
             int& status,
             double* x) {
    const int n1 = n + 1;
    const QpLayout at{n1};
    for (int i = 0; i < M; ++i) work[i] = 0.0;
    try {
        QpCoreProblem qp;
        std::vector<double> point, multipliers;
        std::vector<int> working;
        double relaxationUpper = 1.0;
        for (int attempt = 1;; ++attempt) {
            buildProgram(n, M, E, c, A, B, g, relaxationUpper, qp);
            if (!chooseStart(qp, relaxationUpper, point, working)) {
                // Only reachable with non-finite data: the relaxed point meets every
                // linearisation by construction. The empty active set is judged below.
                reportNoFeasiblePoint();
                point.assign(static_cast<std::size_t>(n1), 0.0);
                working.clear();
                multipliers.assign(static_cast<std::size_t>(qp.nc), 0.0);
            } else {
                const QpCoreResult result = solveActiveSet(qp, point, working, multipliers);
                if (result == QpCoreResult::Singular) reportSingularMatrix();
                if (result != QpCoreResult::Solved) {
                    std::copy(point.begin(), point.end(), x);
                    for (int i = 0; i < M; ++i) work[i] = 0.0;
                    status = kQpFailed;
                    return;
                }
            }
            std::copy(point.begin(), point.end(), x);
            for (int i = 1; i <= M; ++i) work[i - 1] = multipliers[at.general(i)];

            const double xi = point[n1 - 1];
            if (xi <= kRelaxationFloor) {
                status = kQpNoRelaxation;
                return;
            }
            bool relaxationAtUpper = false, otherBound = false;
            for (int j : working) {
                if (j == at.upperBound(n1))
                    relaxationAtUpper = true;
                else if (j < 2 * n1)
                    otherBound = true;
            }
            if (otherBound) {
                status = kQpFailed;  // a step reached the artificial bound
                return;
            }
            if (relaxationAtUpper) {
                status = kQpSolved;
                return;
            }
            if (attempt == 2) {
                status = kQpNoRelaxation;
                return;
            }
            relaxationUpper = kRelaxationShrink * xi;
        }
    } catch (const std::bad_alloc&) {
        status = kQpFailed;
    }
}

}  // namespace varno
