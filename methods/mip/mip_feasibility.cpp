// The feasibility phase: when no feasible discrete point is known, descend on the squared
// violation of relaxed subproblems over the non-relaxable discrete variables, with one-sided
// slopes from probes at the neighbouring values and steps toward the far bounds, shortened
// by tenths until one of them yields a feasible subproblem.
#include <cmath>
#include <new>
#include <vector>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_search_states.h"

using namespace varno;
using namespace varno::mip;

namespace {
// Slopes and steps of smaller total magnitude give no direction of descent.
constexpr double kDescentThreshold = 1e-12;
// The first step goes all the way to the bounds; each failure shortens it by a tenth.
constexpr int kFullStepTenths = 10;
}  // namespace

double SqpBasedMip::penalty() const {
    double sum = 0.0;
    for (int j = 0; j < numberOfConstraints; ++j) {
        const double c =
            constraintSatisfaction(subproblem.subproblemConstraintValues[j], constraintEquality[j]);
        if (c < 0.0) sum += c * c;
    }
    return sum;
}

int SqpBasedMip::feasibilityGradient() {
    const int k = modelSize;
    if (k == 0) return kErrorFeasibilityExhausted;
    if (stencilKind != StencilKind::kFeasibility) {
        feasibilityTenths = kFullStepTenths;
        feasibilityFactor = 1.0;
        if (allocateModel() != 0) return kErrorFeasibilityModel;
        if (static_cast<int>(subproblem.subproblemConstraintValues.size()) < numberOfConstraints) {
            return kErrorPenalty;
        }
        stencilKind = StencilKind::kFeasibility;
        stencilFirst = 0;
        stencilPoint = 0;
        stencilValues[0] = penalty();
        try {
            feasibilityBase.assign(subproblem.fixedValues.begin(),
                                   subproblem.fixedValues.begin() + k);
        } catch (const std::bad_alloc&) {
            return kErrorFeasibilityModel;
        }
    } else if (stencilPoint == 1) {
        const int i = stencilFirst;
        modelGradient[i] =
            (stencilValues[1] - stencilValues[0]) / (stencilCoordinates[1] - feasibilityBase[i]);
        ++stencilFirst;
        stencilPoint = 0;
    }
    if (stencilFirst >= k) {
        state_ = SearchState::kFeasibilityStep;
        return 0;
    }
    const int i = stencilFirst;
    const double base = feasibilityBase[i];
    stencilCoordinates[0] = base;
    stencilCoordinates[1] = atLastValue(i, base) ? nextLower(i, base) : nextUpper(i, base);
    std::vector<double> held;
    try {
        held = feasibilityBase;
    } catch (const std::bad_alloc&) {
        return kErrorFeasibilityProbe;
    }
    held[i] = stencilCoordinates[1];
    if (setUpRelaxed(held.data(), point.data() + k, false) != 0) return kErrorFeasibilityProbe;
    state_ = SearchState::kFeasibilityProbeSolve;
    return 0;
}

int SqpBasedMip::feasibilityStep() {
    const int k = modelSize;
    double total = 0.0;
    for (int i = 0; i < k; ++i) total += std::fabs(modelGradient[i]);
    if (total < kDescentThreshold) return kErrorNoFeasibleStart;
    std::vector<double> held;
    try {
        held.assign(k, 0.0);
    } catch (const std::bad_alloc&) {
        return kErrorFeasibilityStep;
    }
    double stepLength = 0.0;
    for (int i = 0; i < k; ++i) {
        const double u = modelGradient[i] / total;
        double stepI = 0.0;
        if (std::fabs(u) >= kDescentThreshold) {
            // Downhill on the penalty: toward the lower bound when it grows upward.
            const double target = u > 0.0 ? lower[i] : upper[i];
            stepI = feasibilityFactor * (target - feasibilityBase[i]);
        }
        stepLength += std::fabs(stepI);
        held[i] = snap(i, feasibilityBase[i] + stepI, kSnapNearest);
    }
    if (stepLength < kDescentThreshold) return kErrorNoFeasibleStart;
    if (setUpRelaxed(held.data(), point.data() + k, true) != 0) return kErrorFeasibilityStep;
    state_ = SearchState::kFeasibilityStepSolve;
    return 0;
}

// The step did not give a feasible subproblem: shorten it by a tenth; once nothing of it is
// left the phase has failed.
int SqpBasedMip::feasibilityStepFailed() {
    if (feasibilityTenths <= 1) return kErrorFeasibilityExhausted;
    --feasibilityTenths;
    feasibilityFactor = feasibilityTenths / 10.0;
    state_ = SearchState::kFeasibilityStep;
    return 0;
}
