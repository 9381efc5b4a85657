#include "methods/mip/qp_active_set.h"

#include <algorithm>
#include <cmath>

#include "framework/fortran_array.h"
#include "methods/mip/blas_level1.h"
#include "methods/mip/lu_inverse.h"

namespace varno {

namespace {

// A step shorter than this (relative to the iterate) means the iterate already minimises
// over the working set.
constexpr double kNegligibleStep = 1.0e-13;
// A multiplier below -kMultiplierTolerance * (largest multiplier magnitude, at least 1) shows
// that releasing its constraint lowers the objective.
constexpr double kMultiplierTolerance = 1.0e-11;
// A constraint blocks only when the step decreases it by more than this fraction of the
// step's and the normal's sizes; flatter ones cannot be reached in a step of length 1.
constexpr double kBlockingSlope = 1.0e-13;
// Step bound along a direction of negative curvature, which only a constraint can end.
constexpr double kUnboundedStep = 1.0e300;
// Iterations per variable-plus-constraint before the core gives up on degenerate cycling.
constexpr int kIterationsPerDimension = 20;

double normInf(const std::vector<double>& v) {
    double largest = 0.0;
    for (double x : v) largest = std::fmax(largest, std::fabs(x));
    return largest;
}

const double* normal(const QpCoreProblem& qp, int j) {
    return qp.C.data() + static_cast<std::size_t>(j) * qp.nv;
}

// Solves the equality problem of the working set: p with C_W'p = 0 minimising q(x + p), and
// the working set's multipliers. False when the KKT matrix is singular.
bool solveWorkingSet(const QpCoreProblem& qp,
                     const std::vector<double>& x,
                     const std::vector<int>& working,
                     std::vector<double>& p,
                     std::vector<double>& lambda) {
    const int nv = qp.nv;
    const int k = static_cast<int>(working.size());
    const int size = nv + k;
    //  [ H     -C_W ] [ p      ]   [ -(Hx + h) ]
    //  [ -C_W'   0  ] [ lambda ] = [     0     ]
    std::vector<double> kkt(static_cast<std::size_t>(size) * size, 0.0);
    ColMajor<double> K(kkt.data(), size, size);
    ColMajor<const double> H(qp.H.data(), nv, nv);
    for (int j = 1; j <= nv; ++j)
        for (int i = 1; i <= nv; ++i) K(i, j) = H(i, j);
    for (int w = 1; w <= k; ++w) {
        const double* c = normal(qp, working[w - 1]);
        for (int i = 1; i <= nv; ++i) {
            K(i, nv + w) = -c[i - 1];
            K(nv + w, i) = -c[i - 1];
        }
    }
    std::vector<int> pivots(static_cast<std::size_t>(size));
    std::vector<double> scratch(static_cast<std::size_t>(size));
    if (!invertInPlace(size, K, pivots.data(), scratch.data())) return false;

    std::vector<double> rhs(static_cast<std::size_t>(size), 0.0);
    for (int i = 1; i <= nv; ++i) {
        double hx = qp.h[i - 1];
        for (int j = 1; j <= nv; ++j) hx += H(i, j) * x[j - 1];
        rhs[i - 1] = -hx;
    }
    // solution = inv(K) rhs, accumulated column by column; only the first nv entries of rhs
    // are non-zero.
    std::vector<double> solution(static_cast<std::size_t>(size), 0.0);
    for (int j = 1; j <= nv; ++j) blas::axpy(size, rhs[j - 1], &K(1, j), solution.data());
    p.assign(solution.begin(), solution.begin() + nv);
    lambda.assign(solution.begin() + nv, solution.end());
    return true;
}

}  // namespace

double largestViolation(const QpCoreProblem& qp, const std::vector<double>& x) {
    double worst = 0.0;
    for (int j = 0; j < qp.nc; ++j) {
        const double r = blas::dot(qp.nv, normal(qp, j), x.data()) - qp.b[j];
        // A residual that is not a number satisfies nothing.
        if (std::isnan(r)) return HUGE_VAL;
        worst = std::fmax(worst, qp.equality[j] ? std::fabs(r) : -r);
    }
    return worst;
}

QpCoreResult solveActiveSet(const QpCoreProblem& qp,
                            std::vector<double>& x,
                            std::vector<int>& working,
                            std::vector<double>& multipliers) {
    const int nv = qp.nv;
    std::vector<char> inWorking(static_cast<std::size_t>(qp.nc), 0);
    for (int j : working) inWorking[j] = 1;
    std::vector<double> p, lambda;
    // Set after a full step: the iterate then minimises over the working set, and the step
    // recomputed there is round-off.
    bool atWorkingMinimum = false;
    const int iterationLimit = kIterationsPerDimension * (nv + qp.nc + 1);

    for (int iteration = 0; iteration < iterationLimit; ++iteration) {
        if (!solveWorkingSet(qp, x, working, p, lambda)) return QpCoreResult::Singular;
        const double stepSize = normInf(p);
        if (atWorkingMinimum || stepSize <= kNegligibleStep * (1.0 + normInf(x))) {
            atWorkingMinimum = false;
            const double release = -kMultiplierTolerance * std::fmax(1.0, normInf(lambda));
            int leaving = -1;
            for (int w = 0; w < static_cast<int>(working.size()); ++w) {
                if (qp.equality[working[w]]) continue;
                if (lambda[w] < release && (leaving < 0 || lambda[w] < lambda[leaving]))
                    leaving = w;
            }
            if (leaving < 0) {
                multipliers.assign(static_cast<std::size_t>(qp.nc), 0.0);
                for (int w = 0; w < static_cast<int>(working.size()); ++w)
                    multipliers[working[w]] = lambda[w];
                return QpCoreResult::Solved;
            }
            inWorking[working[leaving]] = 0;
            working.erase(working.begin() + leaving);
            continue;
        }
        // The equality problem's step satisfies grad q . p = -p'Hp. Negative curvature (a
        // model Hessian that is not convex) makes p point uphill; its opposite then descends
        // without limit until a constraint blocks it, and the bounds guarantee one does.
        double alpha = 1.0;
        double curvature = 0.0;
        {
            ColMajor<const double> H(qp.H.data(), nv, nv);
            for (int j = 1; j <= nv; ++j)
                for (int i = 1; i <= nv; ++i) curvature += p[i - 1] * H(i, j) * p[j - 1];
        }
        const bool uphill = curvature < 0.0;
        if (uphill) {
            for (double& v : p) v = -v;
            alpha = kUnboundedStep;
        }
        // Longest feasible fraction of the step; ties go to the lowest index.
        int blocking = -1;
        for (int j = 0; j < qp.nc; ++j) {
            if (inWorking[j]) continue;
            const double* c = normal(qp, j);
            const double slope = blas::dot(nv, c, p.data());
            double normalSize = 0.0;
            for (int i = 0; i < nv; ++i) normalSize = std::fmax(normalSize, std::fabs(c[i]));
            if (slope >= -kBlockingSlope * normalSize * stepSize) continue;
            const double slack = blas::dot(nv, c, x.data()) - qp.b[j];
            const double reach = std::fmax(0.0, slack) / -slope;
            if (reach < alpha) {
                alpha = reach;
                blocking = j;
            }
        }
        if (blocking < 0 && uphill) return QpCoreResult::IterationLimit;  // nothing blocks
        blas::axpy(nv, alpha, p.data(), x.data());
        if (blocking >= 0) {
            working.push_back(blocking);
            inWorking[blocking] = 1;
        } else {
            atWorkingMinimum = true;
        }
    }
    return QpCoreResult::IterationLimit;
}

}  // namespace varno
