// The state machine of the mixed-integer search: the start, the rounding of a relaxed solution,
// the neighbourhood search with its two scans and the line search toward the far ends. The
// quadratic model and the feasibility phase have files of their own.
#include <cmath>
#include <new>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_files.h"
#include "methods/mip/mip_search_states.h"

using namespace varno;
using namespace varno::mip;

namespace {
// A direction of smaller magnitude counts as none at the end of the scans.
constexpr double kDirectionThreshold = 1e-12;
}  // namespace

// ---- subproblems ----------------------------------------------------------------------------

int SqpBasedMip::setUpSubproblem(bool relaxed,
                                 const double* held,
                                 const double* freeStart,
                                 bool checkFeasibility) {
    const int nf = ContinuousSubproblem::freeCountFor(
        relaxed ? SubproblemKind::Relaxed : SubproblemKind::Fixed, numberOfVariables,
        numberOfDiscrete, numberOfRelaxable);
    // The arrays passed in may belong to the subproblem being replaced.
    std::vector<double> heldCopy, freeCopy;
    try {
        heldCopy.assign(held, held + (numberOfVariables - nf));
        freeCopy.assign(freeStart, freeStart + nf);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    const int code = subproblem.setUpSubproblem(nf, heldCopy.data(), freeCopy.data(), lower.data(),
                                                upper.data());
    if (code != 0) return code > 0 ? code : 1;
    subproblem.checkFixedFeasibility = checkFeasibility;
    subproblemRelaxed = relaxed;
    subproblemNew = true;
    return 0;
}

int SqpBasedMip::setUpFixed(const double* discrete,
                            const double* continuous,
                            bool checkFeasibility) {
    return setUpSubproblem(false, discrete, continuous, checkFeasibility);
}

int SqpBasedMip::setUpRelaxed(const double* held, const double* freeStart, bool checkFeasibility) {
    return setUpSubproblem(true, held, freeStart, checkFeasibility);
}

bool SqpBasedMip::cacheApplies() const { return cacheSubproblems; }

// A relaxed subproblem without free variables is one evaluation whose feasibility is judged
// only when the search asks for it (not for the model's stencils and the feasibility probes).
// Its record keeps the objective and the constraint values even when the judgement failed it,
// and a hit is judged again, so that a stencil's result never passes an infeasible point to a
// subproblem that must be feasible, and a failed judgement never withholds a stencil's value.
bool SqpBasedMip::judgedOnHit() const { return subproblemRelaxed && subproblem.freeCount == 0; }

SubproblemCache& SqpBasedMip::cacheFor(bool relaxed) { return relaxed ? relaxedCache : fixedCache; }

int SqpBasedMip::lookUpSubproblem() {
    SubproblemCache& cache = cacheFor(subproblemRelaxed);
    if (!cache.enabled()) return kOutcomePending;
    std::vector<double> record;
    if (!cache.lookup(subproblem.fixedValues.data(), record)) return kOutcomePending;
    const int nf = subproblem.freeCount;
    const int held = numberOfVariables - nf;
    const int m = numberOfConstraints;
    if (!subproblemRelaxed) {
        subproblem.freeValues.assign(record.begin() + held, record.begin() + held + nf);
        subproblem.subproblemObjective = record[held + nf];
        return hitOutcome();
    }
    const RelaxedRecordLayout layout = relaxedRecordLayout(numberOfVariables, m, held);
    const double* r = record.data();
    subproblem.freeValues.assign(r + layout.solution, r + layout.solution + nf);
    subproblem.subproblemObjective = r[layout.objective];
    subproblem.subproblemConstraintValues.assign(r + layout.constraints,
                                                 r + layout.constraints + m);
    subproblem.objectiveGradient.assign(r + layout.gradient, r + layout.gradient + nf);
    subproblem.constraintJacobian.assign(r + layout.jacobian, r + layout.jacobian + m * nf);
    subproblem.multipliers.assign(r + layout.multipliers, r + layout.multipliers + m);
    if (subproblem.subproblemObjective != ContinuousSubproblem::kUnsolvedObjective &&
        judgedOnHit() && subproblem.checkFixedFeasibility) {
        for (int j = 0; j < m; ++j) {
            if (constraintSatisfaction(subproblem.subproblemConstraintValues[j],
                                       constraintEquality[j]) < -feasibilityMargin) {
                return kOutcomeFailed;
            }
        }
    }
    return hitOutcome();
}

int SqpBasedMip::hitOutcome() const {
    return subproblem.subproblemObjective == ContinuousSubproblem::kUnsolvedObjective
               ? kOutcomeFailed
               : kOutcomeSolved;
}

void SqpBasedMip::storeSubproblem(int status) {
    SubproblemCache& cache = cacheFor(subproblemRelaxed);
    if (!cache.enabled()) return;
    const int nf = subproblem.freeCount;
    const int held = numberOfVariables - nf;
    const int m = numberOfConstraints;
    double objective = ContinuousSubproblem::kUnsolvedObjective;
    if (status == kSubproblemSolved) {
        objective = subproblem.subproblemObjective;
    } else if (status == kSubproblemFixedInfeasible && judgedOnHit()) {
        objective = pending.requestObjectives[0];  // the single point's objective
    }
    std::vector<double> record;
    try {
        record.assign(static_cast<size_t>(cache.recordLength()), 0.0);
    } catch (const std::bad_alloc&) {
        return;
    }
    double* r = record.data();
    auto copy = [](const std::vector<double>& from, int count, double* to) {
        for (int i = 0; i < count && i < static_cast<int>(from.size()); ++i) to[i] = from[i];
    };
    copy(subproblem.fixedValues, held, r);
    if (!subproblemRelaxed) {
        copy(subproblem.freeValues, nf, r + held);
        r[held + nf] = objective;
    } else {
        const RelaxedRecordLayout layout = relaxedRecordLayout(numberOfVariables, m, held);
        copy(subproblem.freeValues, nf, r + layout.solution);
        r[layout.objective] = objective;
        copy(subproblem.subproblemConstraintValues, m, r + layout.constraints);
        copy(subproblem.objectiveGradient, nf, r + layout.gradient);
        copy(subproblem.constraintJacobian, m * nf, r + layout.jacobian);
        copy(subproblem.multipliers, m, r + layout.multipliers);
    }
    cache.store(r);
}

int SqpBasedMip::advanceSubproblem() {
    if (subproblemNew) {
        subproblemNew = false;
        subproblemCached = cacheApplies();
        if (subproblemCached) {
            const int hit = lookUpSubproblem();
            if (hit != kOutcomePending) return hit;
        }
    }
    const int status = solveSubproblemStep();
    if (status == kSubproblemEvaluate) {
        request_ = 1;
        previousRequest_ = 1;
        return kOutcomePending;
    }
    const bool solved = status == kSubproblemSolved;
    if (subproblemCached) storeSubproblem(status);
    return solved ? kOutcomeSolved : kOutcomeFailed;
}

bool SqpBasedMip::improved(int outcome) const {
    return outcome == kOutcomeSolved && subproblem.subproblemObjective < bestObjective;
}

int SqpBasedMip::acceptSubproblem() {
    // Accepted subproblems hold every discrete position; their free values end with the
    // continuous part.
    const int continuousCount = numberOfVariables - numberOfDiscrete;
    const double* freeValues = subproblem.freeValues.data();
    const double* continuous = freeValues + (subproblem.freeCount - continuousCount);
    return accept(subproblem.fixedValues.data(), continuous, subproblem.subproblemObjective,
                  subproblem.subproblemConstraintValues.data());
}

int SqpBasedMip::nextSearch() {
    stencilKind = kNoStencil;
    return neighbourhoodOnly ? kNeighbourhood : kModelDiagonal;
}

// ---- rounding -------------------------------------------------------------------------------

int SqpBasedMip::setUpRounded() {
    const int k = modelSize;
    const int nR = numberOfRelaxable;
    const int continuousCount = numberOfVariables - numberOfDiscrete;
    std::vector<double> held, continuous;
    try {
        held.assign(subproblem.fixedValues.begin(), subproblem.fixedValues.begin() + k);
        held.resize(numberOfDiscrete, 0.0);
        continuous.assign(subproblem.freeValues.end() - continuousCount,
                          subproblem.freeValues.end());
        if (roundingMode == kRoundNearest) {
            relaxedSolution.held = true;
            relaxedSolution.objective = subproblem.subproblemObjective;
            relaxedSolution.constraints = subproblem.subproblemConstraintValues;
            relaxedSolution.solution = subproblem.freeValues;
            relaxedSolution.gradient = subproblem.objectiveGradient;
            relaxedSolution.jacobian = subproblem.constraintJacobian;
            relaxedSolution.multipliers = subproblem.multipliers;
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    for (int r = 0; r < nR; ++r) {
        held[k + r] = roundingMode == kRoundNearest
                          ? snap(k + r, subproblem.freeValues[r], kSnapNearest)
                          : candidates[candidateIndex][r];
    }
    return setUpFixed(held.data(), continuous.data(), true);
}

// After a failed rounding: enumerate candidates once, then try them one after the other; when
// they run out the first time the feasibility phase gets its chance.
int SqpBasedMip::roundingFailed() {
    if (roundingMode != kRoundCandidates) {
        candidateIndex = 0;
        candidateCount = 0;
        roundingMode = kRoundCandidates;
        if (buildCandidates() != 0) return kErrorRounded;
        if (candidateCount == 0) return roundingExhausted();
        if (setUpRounded() != 0) return kErrorRounded;
        state_ = kRoundingSolve;
        return 0;
    }
    ++candidateIndex;
    if (candidateIndex >= candidateCount) return roundingExhausted();
    if (setUpRounded() != 0) return kErrorRounded;
    state_ = kRoundingSolve;
    return 0;
}

int SqpBasedMip::roundingExhausted() {
    if (candidatesExhausted) return kErrorNoFeasibleCandidate;
    candidatesExhausted = true;
    state_ = kFeasibilityStart;
    return 0;
}

// ---- neighbourhood search -------------------------------------------------------------------

int SqpBasedMip::classifyNeighbours() {
    const int nD = numberOfDiscrete;
    try {
        directions.assign(nD, 0.0);
        neighbourKind.assign(nD, 0);
        stepCounts.assign(nD, 0);
    } catch (const std::bad_alloc&) {
        return kErrorNeighbourhood;
    }
    for (int p = 0; p < nD; ++p) {
        // A relaxable integer joins the non-relaxable neighbours: the caller sees it move only
        // by whole steps, so a relaxed subproblem cannot move it the way it moves the other
        // relaxable variables, and without its neighbours it would stay where rounding put it.
        if (nonRelaxableNeighbours && p >= modelSize && !wholeNumber[p]) continue;
        const DiscreteAxis a = axis(p);
        const std::int64_t k = a.indexOf(point[p]);
        const bool hasLower = k > 0;
        const bool hasUpper = k < a.count() - 1;
        int kind = 0;
        if (hasLower && hasUpper) {
            kind = 2;
        } else if (hasUpper) {
            kind = 1;
        } else if (hasLower) {
            kind = -1;
        }
        neighbourKind[p] = kind;
        // Two-sided positions try their lower neighbour first.
        if (kind == 1) {
            directions[p] = a.valueAt(k + 1) - point[p];
        } else if (kind == -1 || kind == 2) {
            directions[p] = a.valueAt(k - 1) - point[p];
        }
    }
    return 0;
}

int SqpBasedMip::setUpNeighbour() {
    std::vector<double> held;
    if (!copyPointHead(held, numberOfDiscrete)) return 1;
    const int p = scanPosition;
    held[p] = snap(p, point[p] + directions[p], kSnapNearest);
    return setUpFixed(held.data(), point.data() + numberOfDiscrete, true);
}

bool SqpBasedMip::copyPointHead(std::vector<double>& held, int count) const {
    try {
        held.assign(point.begin(), point.begin() + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Moves every position with a direction to the end of its range in that direction; -1 when
// nothing moves.
int SqpBasedMip::setUpFarEnd() {
    std::vector<double> held;
    if (!copyPointHead(held, numberOfDiscrete)) return 1;
    bool moved = false;
    for (int p = 0; p < numberOfDiscrete; ++p) {
        stepCounts[p] = 0;
        if (directions[p] == 0.0) continue;
        const DiscreteAxis a = axis(p);
        const std::int64_t k = a.indexOf(point[p]);
        const std::int64_t end = directions[p] > 0.0 ? a.count() - 1 : 0;
        stepCounts[p] = end - k;
        if (stepCounts[p] != 0) {
            held[p] = a.valueAt(end);
            moved = true;
        }
    }
    if (!moved) return -1;
    return setUpFixed(held.data(), point.data() + numberOfDiscrete, true);
}

// Halves every step count toward the best point; -1 when all counts are 0.
int SqpBasedMip::setUpHalve() {
    std::vector<double> held;
    if (!copyPointHead(held, numberOfDiscrete)) return 1;
    bool moved = false;
    for (int p = 0; p < numberOfDiscrete; ++p) {
        stepCounts[p] /= 2;
        if (stepCounts[p] == 0) continue;
        const DiscreteAxis a = axis(p);
        held[p] = a.valueAt(a.indexOf(point[p]) + stepCounts[p]);
        moved = true;
    }
    if (!moved) return -1;
    return setUpFixed(held.data(), point.data() + numberOfDiscrete, true);
}

// Accepts the subproblem just solved and runs the termination test; the next state is
// `following` unless the test stops the search.
int SqpBasedMip::acceptAndContinue(int errorBase, int following) {
    const int r = acceptSubproblem();
    if (r != 0) return errorBase + r;
    state_ = terminationReached() ? kEnd : following;
    return 0;
}

// ---- the state machine ----------------------------------------------------------------------

int SqpBasedMip::runStates() {
    for (;;) {
        int outcome = kOutcomeFailed;
        int code = 0;
        switch (state_) {
            case kStartSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                if (outcome == kOutcomeSolved) {
                    firstObjective = subproblem.subproblemObjective;
                    const int r = acceptSubproblem();
                    if (r != 0) return kAcceptStartBase + r;
                    state_ = nextSearch();
                } else if (relaxedStart && !feasibilityPhaseRun) {
                    state_ = kFeasibilityStart;
                } else {
                    // Without relaxation, or when the feasibility phase has already led back
                    // to this start: another phase would repeat the last one for ever.
                    return kErrorNoFeasibleStart;
                }
                break;

            case kRelaxedStart:
                roundingMode = kRoundNearest;
                if (setUpRelaxed(point.data(), point.data() + modelSize, true) != 0) {
                    return kErrorRelax;
                }
                state_ = kRelaxedStartSolve;
                break;

            case kRelaxedStartSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                if (improved(outcome)) {
                    if (setUpRounded() != 0) return kErrorRounded;
                    state_ = kRoundingSolve;
                } else if (outcome == kOutcomeSolved) {
                    return kErrorRelaxedStartNotImproved;
                } else {
                    state_ = kFeasibilityStart;
                }
                break;

            case kRoundingSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                if (improved(outcome)) {
                    if (acceptedCount == -1) firstObjective = subproblem.subproblemObjective;
                    code = acceptAndContinue(kAcceptRoundingBase, nextSearch());
                } else if (outcome == kOutcomeSolved) {
                    if (setUpFixed(point.data(), point.data() + numberOfDiscrete, true) != 0) {
                        return kErrorRestartSetUp;
                    }
                    state_ = kStartSolve;
                } else {
                    code = roundingFailed();
                }
                break;

            case kModelDiagonal:
                code = modelDiagonal();
                break;
            case kModelDiagonalSolve:
            case kModelMixedSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                if (outcome == kOutcomeSolved) {
                    stencilValues[++stencilPoint] = subproblem.subproblemObjective;
                    state_ = state_ == kModelDiagonalSolve ? kModelDiagonal : kModelMixed;
                } else {
                    state_ = kNeighbourhood;
                }
                break;
            case kModelMixed:
                code = modelMixed();
                break;
            case kModelStep:
                modelStepSetUp();
                break;
            case kModelStepSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                if (!improved(outcome)) {
                    state_ = kNeighbourhood;
                } else if (numberOfRelaxable == 0) {
                    code = acceptAndContinue(kAcceptModelStepBase, kModelDiagonal);
                    stencilKind = kNoStencil;
                } else {
                    if (setUpRounded() != 0) return kErrorModelRounded;
                    state_ = kModelRoundedSolve;
                }
                break;
            case kModelRoundedSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                if (improved(outcome)) {
                    code = acceptAndContinue(kAcceptModelRoundedBase, kModelDiagonal);
                    stencilKind = kNoStencil;
                } else {
                    state_ = kNeighbourhood;
                }
                break;

            case kNeighbourhood:
                stencilKind = kNoStencil;
                code = classifyNeighbours();
                scanPosition = -1;
                state_ = kFirstScan;
                break;
            case kFirstScan:
            case kSecondScan: {
                const bool first = state_ == kFirstScan;
                int p = scanPosition + 1;
                for (; p < numberOfDiscrete; ++p) {
                    if (first ? directions[p] != 0.0
                              : (neighbourKind[p] == 2 && directions[p] > 0.0)) {
                        break;
                    }
                }
                if (p >= numberOfDiscrete) {
                    state_ = first ? kFlip : kScanEnd;
                    break;
                }
                scanPosition = p;
                if (setUpNeighbour() != 0) {
                    return first ? kErrorFirstNeighbour : kErrorSecondNeighbour;
                }
                state_ = first ? kFirstNeighbourSolve : kSecondNeighbourSolve;
                break;
            }
            case kFirstNeighbourSolve:
            case kSecondNeighbourSolve: {
                const int scan = state_ == kFirstNeighbourSolve ? kFirstScan : kSecondScan;
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                if (improved(outcome)) {
                    // The improving direction stays for the line search.
                    code = acceptAndContinue(kAcceptNeighbourBase, scan);
                } else {
                    directions[scanPosition] = 0.0;
                    state_ = scan;
                }
                break;
            }
            case kFlip:
                for (int p = 0; p < numberOfDiscrete; ++p) {
                    if (neighbourKind[p] == 2 && directions[p] == 0.0) {
                        directions[p] = nextUpper(p, point[p]) - point[p];
                    }
                }
                scanPosition = -1;
                state_ = kSecondScan;
                break;
            case kScanEnd: {
                bool any = false;
                for (int p = 0; p < numberOfDiscrete; ++p) {
                    if (std::fabs(directions[p]) > kDirectionThreshold) any = true;
                }
                state_ = any ? kLineSearch : kEnd;
                break;
            }
            case kLineSearch: {
                const int r = setUpFarEnd();
                if (r > 0) return kErrorFarEnd;
                state_ = r < 0 ? nextSearch() : kLineSearchSolve;
                break;
            }
            case kLineSearchSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                if (improved(outcome)) {
                    code = acceptAndContinue(kAcceptLineSearchBase, nextSearch());
                } else {
                    state_ = kHalve;
                }
                break;
            case kHalve: {
                const int r = setUpHalve();
                if (r > 0) return kErrorFarEnd;
                state_ = r < 0 ? nextSearch() : kLineSearchSolve;
                break;
            }

            case kFeasibilityStart:
                feasibilityPhaseRun = true;
                stencilKind = kNoStencil;
                if (setUpRelaxed(point.data(), point.data() + modelSize, false) != 0) {
                    return kErrorRelax;
                }
                state_ = kFeasibilityBaseSolve;
                break;
            case kFeasibilityBaseSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                state_ = kFeasibilityGradient;
                break;
            case kFeasibilityGradient:
                code = feasibilityGradient();
                break;
            case kFeasibilityProbeSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                if (static_cast<int>(subproblem.subproblemConstraintValues.size()) <
                    numberOfConstraints) {
                    return kErrorPenalty;
                }
                stencilValues[++stencilPoint] = penalty();
                state_ = kFeasibilityGradient;
                break;
            case kFeasibilityStep:
                code = feasibilityStep();
                break;
            case kFeasibilityStepSolve:
                outcome = advanceSubproblem();
                if (outcome == kOutcomePending) return 0;
                roundingMode = kRoundNearest;
                if (improved(outcome)) {
                    feasibilityBase.clear();
                    stencilKind = kNoStencil;
                    if (setUpRounded() != 0) return kErrorRounded;
                    state_ = kRoundingSolve;
                } else {
                    code = feasibilityStepFailed();
                }
                break;

            case kEnd:
                request_ = 0;
                previousRequest_ = 0;
                return 0;

            default:
                return state_;
        }
        if (code != 0) return code;
    }
}
