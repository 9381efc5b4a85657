// The feasibility phase on the squared violation.
#include "methods/mip/mip_feasibility.h"

#include <cmath>
#include <new>
#include <vector>

#include "methods/mip/SqpBasedMip.h"

namespace varno::mip {

namespace {
// Slopes and steps of smaller total magnitude give no direction of descent.
constexpr double kDescentThreshold = 1e-12;
// The first step goes all the way to the bounds; each failure shortens it by a tenth.
constexpr int kFullStepTenths = 10;
}  // namespace

// Solves the relaxed subproblem at the current point without judging its feasibility: its
// penalty is the base of the slopes.
int FeasibilityPhase::start(SqpBasedMip& s) {
    run_ = true;
    slopesStarted_ = false;
    if (s.setUpRelaxed(s.point.data(), s.point.data() + s.modelSize, false) != 0) {
        return kErrorRelax;
    }
    s.state_ = SearchState::kFeasibilityBaseSolve;
    return 0;
}

double FeasibilityPhase::penalty(const SqpBasedMip& s) const {
    double sum = 0.0;
    for (int j = 0; j < s.numberOfConstraints; ++j) {
        const double c = constraintSatisfaction(s.subproblem.subproblemConstraintValues[j],
                                                s.constraintEquality[j]);
        if (c < 0.0) sum += c * c;
    }
    return sum;
}

int FeasibilityPhase::gradient(SqpBasedMip& s) {
    const int k = s.modelSize;
    if (k == 0) return kErrorFeasibilityExhausted;
    if (!slopesStarted_) {
        tenths_ = kFullStepTenths;
        factor_ = 1.0;
        try {
            slopes_.assign(k, 0.0);
        } catch (const std::bad_alloc&) {
            return kErrorFeasibilityModel;
        }
        if (static_cast<int>(s.subproblem.subproblemConstraintValues.size()) <
            s.numberOfConstraints) {
            return kErrorPenalty;
        }
        slopesStarted_ = true;
        probed_ = 0;
        probeSolved_ = false;
        basePenalty_ = penalty(s);
        try {
            base_.assign(s.subproblem.fixedValues.begin(), s.subproblem.fixedValues.begin() + k);
        } catch (const std::bad_alloc&) {
            return kErrorFeasibilityModel;
        }
    } else if (probeSolved_) {
        const int i = probed_;
        slopes_[i] = (probePenalty_ - basePenalty_) / (probeCoordinate_ - base_[i]);
        ++probed_;
        probeSolved_ = false;
    }
    if (probed_ >= k) {
        s.state_ = SearchState::kFeasibilityStep;
        return 0;
    }
    const int i = probed_;
    const double base = base_[i];
    probeCoordinate_ = s.atLastValue(i, base) ? s.nextLower(i, base) : s.nextUpper(i, base);
    std::vector<double> held;
    try {
        held = base_;
    } catch (const std::bad_alloc&) {
        return kErrorFeasibilityProbe;
    }
    held[i] = probeCoordinate_;
    if (s.setUpRelaxed(held.data(), s.point.data() + k, false) != 0) return kErrorFeasibilityProbe;
    s.state_ = SearchState::kFeasibilityProbeSolve;
    return 0;
}

int FeasibilityPhase::afterProbe(SqpBasedMip& s) {
    if (static_cast<int>(s.subproblem.subproblemConstraintValues.size()) < s.numberOfConstraints) {
        return kErrorPenalty;
    }
    probePenalty_ = penalty(s);
    probeSolved_ = true;
    s.state_ = SearchState::kFeasibilityGradient;
    return 0;
}

int FeasibilityPhase::step(SqpBasedMip& s) {
    const int k = s.modelSize;
    double total = 0.0;
    for (int i = 0; i < k; ++i) total += std::fabs(slopes_[i]);
    if (total < kDescentThreshold) return kErrorNoFeasibleStart;
    std::vector<double> held;
    try {
        held.assign(k, 0.0);
    } catch (const std::bad_alloc&) {
        return kErrorFeasibilityStep;
    }
    double stepLength = 0.0;
    for (int i = 0; i < k; ++i) {
        const double u = slopes_[i] / total;
        double stepI = 0.0;
        if (std::fabs(u) >= kDescentThreshold) {
            // Downhill on the penalty: toward the lower bound when it grows upward.
            const double target = u > 0.0 ? s.lower[i] : s.upper[i];
            stepI = factor_ * (target - base_[i]);
        }
        stepLength += std::fabs(stepI);
        held[i] = s.snap(i, base_[i] + stepI, kSnapNearest);
    }
    if (stepLength < kDescentThreshold) return kErrorNoFeasibleStart;
    if (s.setUpRelaxed(held.data(), s.point.data() + k, true) != 0) return kErrorFeasibilityStep;
    s.state_ = SearchState::kFeasibilityStepSolve;
    return 0;
}

// A feasible relaxed subproblem is rounded like the relaxed start's.
int FeasibilityPhase::afterStep(SqpBasedMip& s, SubproblemOutcome outcome) {
    s.rounding.startNearest();
    if (!s.improved(outcome)) return stepFailed(s);
    base_.clear();
    slopesStarted_ = false;
    return s.roundRelaxedSolution();
}

// The step did not give a feasible subproblem: shorten it by a tenth; once nothing of it is
// left the phase has failed.
int FeasibilityPhase::stepFailed(SqpBasedMip& s) {
    if (tenths_ <= 1) return kErrorFeasibilityExhausted;
    --tenths_;
    factor_ = tenths_ / 10.0;
    s.state_ = SearchState::kFeasibilityStep;
    return 0;
}

}  // namespace varno::mip
