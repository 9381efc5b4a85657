#include "methods/mip/sqp_engine.h"

#include <cmath>
#include <new>
#include <vector>

#include "framework/fortran_array.h"
#include "methods/mip/bfgs_update.h"
#include "methods/mip/blas_level1.h"
#include "methods/mip/mip_files.h"
#include "methods/mip/mip_qp_solver.h"
#include "methods/mip/sqp_engine_state.h"

namespace varno {

namespace {

// Added to |F0| for the objective scaling, so that a zero objective still gives a scale.
constexpr double kScalingOffset = 0.001;
// A trial point is accepted when the merit decrease is at least this fraction of the
// predicted decrease D (Armijo).
constexpr double kArmijoFraction = 0.1;
// Step reduction of the quadratic interpolation and its lower limit.
constexpr double kInterpolationFactor = 0.5;
constexpr double kMinimumReduction = 0.1;
// The line search gives up when its step counter reaches this value: the full step and nine
// shrunk ones have been tried.
constexpr int kLineSearchStepLimit = 11;

// The calls' arguments with 1-based views.
struct EngineCall {
    int n, M, E;
    Vec1<double> x;
    double F;
    Vec1<const double> dF;
    Vec1<const double> G;       // negated constraint values
    ColMajor<const double> dG;  // negated constraint gradients, row i = constraint i
};

// Amount by which constraint i is violated, as the merit function counts it: an equality is
// violated on either side, an inequality only below 0.
double violation(const SqpEngineState& s, int i) {
    const double g = s.constraintValues[i - 1];
    return i <= s.E ? std::fabs(g) : std::fmax(0.0, -g);
}

double penalty(const SqpEngineState& s) {
    double sum = 0.0;
    for (int i = 1; i <= s.M; ++i) sum += s.penaltyWeights[i - 1] * violation(s, i);
    return sum;
}

double merit(const SqpEngineState& s) { return s.objective / s.objectiveScaling + penalty(s); }

// grad F~ - sum_i lambda_i grad G_i at the current gradients.
void lagrangianGradientOf(const SqpEngineState& s, std::vector<double>& out) {
    const int n1 = sqpColumns(s.n);
    ColMajor<const double> jac(s.jacobian.data(), n1, s.M);
    for (int k = 1; k <= s.n; ++k) out[k - 1] = -s.gradient[k - 1];
    for (int i = 1; i <= s.M; ++i) {
        const double l = s.lambda[i - 1];
        if (l != 0.0) blas::axpy(s.n, -l, &jac(1, i), out.data());
    }
}

// BFGS update of the leading n x n block of B with s = the last step and y = the change of
// the Lagrangian's gradient between the last direction and now (same multipliers).
void updateHessian(SqpEngineState& s) {
    const int n1 = sqpColumns(s.n);
    std::vector<double> y(static_cast<std::size_t>(s.n));
    for (int k = 0; k < s.n; ++k) y[k] = s.lagrangianGradient[k] - s.previousLagrangianGradient[k];
    dampedBfgsUpdate(s.n, ColMajor<double>(s.hessian.data(), n1, n1), s.work.data(), y.data());
}

// Phase 0: gradients at currentPoint have arrived; computes the search direction and starts
// its line search, or finishes.
int newDirection(SqpEngineState& s, const EngineCall& call, double tolerance) {
    const int n = s.n;
    const int n1 = sqpColumns(n);
    if (s.objectiveScaling == 0.0) s.objectiveScaling = std::fabs(call.F) + kScalingOffset;
    ColMajor<double> jac(s.jacobian.data(), n1, s.M);
    for (int k = 1; k <= n; ++k) s.gradient[k - 1] = -call.dF(k) / s.objectiveScaling;
    s.gradient[n1 - 1] = kRelaxationReward;
    for (int i = 1; i <= s.M; ++i) {
        for (int k = 1; k <= n; ++k) jac(k, i) = -call.dG(i, k);
        jac(n1, i) = 0.0;
    }

    lagrangianGradientOf(s, s.lagrangianGradient);
    if (s.iteration >= 2) updateHessian(s);

    // The QP's status is not needed: whatever step it returns is judged by the measures below.
    std::vector<double> qpWork(static_cast<std::size_t>(qpWorkLength(n, s.M)));
    int qpStatus = 0;
    solveQp(n, s.M, s.E, s.constraintValues.data(), s.jacobian.data(), s.hessian.data(),
            s.gradient.data(), qpWork.data(), qpStatus, s.work.data());
    for (int i = 0; i < s.M; ++i) s.lambda[i] = qpWork[i];
    lagrangianGradientOf(s, s.previousLagrangianGradient);

    const double* d = s.work.data();
    const double xi = s.work[n1 - 1];
    // grad F~ . d, with grad F~ = -gradient.
    const double slope = -blas::dot(n, s.gradient.data(), d);
    double measure = std::fabs(slope);
    for (int i = 0; i < s.M; ++i) {
        measure += std::fabs(s.lambda[i] * s.constraintValues[i]);
        const double l = std::fabs(s.lambda[i]);
        s.penaltyWeights[i] = std::fmax(l, 0.5 * (l + s.penaltyWeights[i]));
    }
    if (tolerance > measure) return kSqpFinished;

    s.meritAtPoint = merit(s);
    s.descent = slope - xi * penalty(s);
    if (s.descent >= 0.0) return kSqpFinished;
    for (int k = 1; k <= n; ++k) call.x(k) = s.currentPoint[k - 1] + d[k - 1];
    s.lineSearchSteps = 1;
    s.phase = 1;
    return kSqpEvaluate;
}

// Phase 1: values at the trial point x have arrived.
int lineSearch(SqpEngineState& s, const EngineCall& call, int maximumIterations) {
    const int n = s.n;
    s.objective = call.F;
    for (int i = 1; i <= s.M; ++i) s.constraintValues[i - 1] = -call.G(i);
    const double trialMerit = merit(s);
    if (trialMerit - s.meritAtPoint <= kArmijoFraction * s.descent) {
        // iteration counts accepted steps + 1: before this acceptance it is the number of
        // accepted steps including this one.
        const int accepted = s.iteration;
        for (int k = 1; k <= n; ++k) s.currentPoint[k - 1] = call.x(k);
        s.iteration += 1;
        s.phase = 0;
        return accepted >= maximumIterations ? kSqpFinished : kSqpGradients;
    }
    // Minimiser of the quadratic through the merit at 0 (value, slope D) and at the trial.
    const double alpha =
        std::fmax(kMinimumReduction,
                  kInterpolationFactor * s.descent / (s.descent - trialMerit + s.meritAtPoint));
    s.lineSearchSteps += 1;
    if (s.lineSearchSteps >= kLineSearchStepLimit) return kSqpFinished;
    blas::scale(n, alpha, s.work.data());
    for (int k = 1; k <= n; ++k) call.x(k) = s.currentPoint[k - 1] + s.work[k - 1];
    s.descent *= alpha;
    return kSqpEvaluate;
}

}  // namespace

void sqpStep(const int& n,
             double* x,
             const double& F,
             const double* dF,
             const int& M,
             const int& E,
             const double* G,
             const double* dG,
             double* lambda,
             const int& maximumIterations,
             const double& tolerance,
             int& status,
             const char* stateFile,
             std::string& fileFailure) {
    const EngineCall call{n,
                          M,
                          E,
                          Vec1<double>(x, n),
                          F,
                          Vec1<const double>(dF, n),
                          Vec1<const double>(G, M),
                          ColMajor<const double>(dG, M > 0 ? M : 1, n)};
    try {
        SqpEngineState s;
        if (status == kSqpStart) {
            s.reset(n, M, E);
            for (int k = 1; k <= n; ++k) s.currentPoint[k - 1] = x[k - 1];
            s.objective = F;
            for (int i = 1; i <= M; ++i) s.constraintValues[i - 1] = -G[i - 1];
        } else if (!readSqpState(s, stateFile, n, M, E, &fileFailure)) {
            status = kSqpStateFailed;
            return;
        }
        const int result = s.phase == 0 ? newDirection(s, call, tolerance)
                                        : lineSearch(s, call, maximumIterations);
        for (int i = 0; i < M; ++i) lambda[i] = s.lambda[i];
        // Every call ends with its state in the file or fails: a call that could not leave
        // its state must not let the subproblem go on.
        status = writeSqpState(s, stateFile, &fileFailure) ? result : kSqpStateWriteFailed;
    } catch (const std::bad_alloc&) {
        status = kSqpOutOfMemory;
    }
}

}  // namespace varno
