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

SubproblemOutcome SqpBasedMip::lookUpSubproblem() {
    SubproblemCache& cache = cacheFor(subproblemRelaxed);
    if (!cache.enabled()) return SubproblemOutcome::kPending;
    std::vector<double> record;
    if (!cache.lookup(subproblem.fixedValues.data(), record)) return SubproblemOutcome::kPending;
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
                return SubproblemOutcome::kFailed;
            }
        }
    }
    return hitOutcome();
}

SubproblemOutcome SqpBasedMip::hitOutcome() const {
    return subproblem.subproblemObjective == ContinuousSubproblem::kUnsolvedObjective
               ? SubproblemOutcome::kFailed
               : SubproblemOutcome::kSolved;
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

SubproblemOutcome SqpBasedMip::advanceSubproblem() {
    if (subproblemNew) {
        subproblemNew = false;
        subproblemCached = cacheApplies();
        if (subproblemCached) {
            const SubproblemOutcome hit = lookUpSubproblem();
            if (hit != SubproblemOutcome::kPending) return hit;
        }
    }
    const int status = solveSubproblemStep();
    if (status == kSubproblemEvaluate) {
        request_ = 1;
        previousRequest_ = 1;
        return SubproblemOutcome::kPending;
    }
    const bool solved = status == kSubproblemSolved;
    if (subproblemCached) storeSubproblem(status);
    return solved ? SubproblemOutcome::kSolved : SubproblemOutcome::kFailed;
}

bool SqpBasedMip::improved(SubproblemOutcome outcome) const {
    return outcome == SubproblemOutcome::kSolved && subproblem.subproblemObjective < bestObjective;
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

SearchState SqpBasedMip::nextSearch() {
    stencilKind = StencilKind::kNone;
    return neighbourhoodOnly ? SearchState::kNeighbourhood : SearchState::kModelDiagonal;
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
        if (roundingMode == RoundingMode::kNearest) {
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
        held[k + r] = roundingMode == RoundingMode::kNearest
                          ? snap(k + r, subproblem.freeValues[r], kSnapNearest)
                          : candidates[candidateIndex][r];
    }
    return setUpFixed(held.data(), continuous.data(), true);
}

// After a failed rounding: enumerate candidates once, then try them one after the other; when
// they run out the first time the feasibility phase gets its chance.
int SqpBasedMip::roundingFailed() {
    if (roundingMode != RoundingMode::kCandidates) {
        candidateIndex = 0;
        candidateCount = 0;
        roundingMode = RoundingMode::kCandidates;
        if (buildCandidates() != 0) return kErrorRounded;
        if (candidateCount == 0) return roundingExhausted();
        if (setUpRounded() != 0) return kErrorRounded;
        state_ = SearchState::kRoundingSolve;
        return 0;
    }
    ++candidateIndex;
    if (candidateIndex >= candidateCount) return roundingExhausted();
    if (setUpRounded() != 0) return kErrorRounded;
    state_ = SearchState::kRoundingSolve;
    return 0;
}

int SqpBasedMip::roundingExhausted() {
    if (candidatesExhausted) return kErrorNoFeasibleCandidate;
    candidatesExhausted = true;
    state_ = SearchState::kFeasibilityStart;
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
        const int k = a.indexOf(point[p]);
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
        const int k = a.indexOf(point[p]);
        const int end = directions[p] > 0.0 ? a.count() - 1 : 0;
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
int SqpBasedMip::acceptAndContinue(int errorBase, SearchState following) {
    const int r = acceptSubproblem();
    if (r != 0) return errorBase + r;
    state_ = terminationReached() ? SearchState::kEnd : following;
    return 0;
}

// ---- the state machine ----------------------------------------------------------------------

namespace {
// The states that wait for the subproblem the state before them has set up.
bool awaitsSubproblem(SearchState state) {
    switch (state) {
        case SearchState::kStartSolve:
        case SearchState::kRelaxedStartSolve:
        case SearchState::kRoundingSolve:
        case SearchState::kModelDiagonalSolve:
        case SearchState::kModelMixedSolve:
        case SearchState::kModelStepSolve:
        case SearchState::kModelRoundedSolve:
        case SearchState::kFirstNeighbourSolve:
        case SearchState::kSecondNeighbourSolve:
        case SearchState::kLineSearchSolve:
        case SearchState::kFeasibilityBaseSolve:
        case SearchState::kFeasibilityProbeSolve:
        case SearchState::kFeasibilityStepSolve:
            return true;
        default:
            return false;
    }
}
}  // namespace

// Runs the states until a request is pending (0), the search has ended (0, with request() 0)
// or an error ends it (its code). A waiting state's subproblem is advanced here, in one place,
// and its handler sees only how it ended.
int SqpBasedMip::runStates() {
    while (state_ != SearchState::kEnd) {
        int code = 0;
        if (awaitsSubproblem(state_)) {
            const SubproblemOutcome outcome = advanceSubproblem();
            if (outcome == SubproblemOutcome::kPending) return 0;
            code = onSubproblemEnd(outcome);
        } else {
            code = onStep();
        }
        if (code != 0) return code;
    }
    request_ = 0;
    previousRequest_ = 0;
    return 0;
}

int SqpBasedMip::onStep() {
    switch (state_) {
        case SearchState::kRelaxedStart:
            return startRelaxed();
        case SearchState::kModelDiagonal:
            return modelDiagonal();
        case SearchState::kModelMixed:
            return modelMixed();
        case SearchState::kModelStep:
            modelStepSetUp();
            return 0;
        case SearchState::kNeighbourhood:
            return startNeighbourhood();
        case SearchState::kFirstScan:
            return scan(true);
        case SearchState::kSecondScan:
            return scan(false);
        case SearchState::kFlip:
            flipTwoSided();
            return 0;
        case SearchState::kScanEnd:
            endScans();
            return 0;
        case SearchState::kLineSearch:
            return lineSearchStep(setUpFarEnd());
        case SearchState::kHalve:
            return lineSearchStep(setUpHalve());
        case SearchState::kFeasibilityStart:
            return startFeasibility();
        case SearchState::kFeasibilityGradient:
            return feasibilityGradient();
        case SearchState::kFeasibilityStep:
            return feasibilityStep();
        default:
            // The waiting states and kEnd never get here (runStates).
            return 0;
    }
}

int SqpBasedMip::onSubproblemEnd(SubproblemOutcome outcome) {
    switch (state_) {
        case SearchState::kStartSolve:
            return afterStart(outcome);
        case SearchState::kRelaxedStartSolve:
            return afterRelaxedStart(outcome);
        case SearchState::kRoundingSolve:
            return afterRounding(outcome);
        case SearchState::kModelDiagonalSolve:
            return afterStencilPoint(outcome, SearchState::kModelDiagonal);
        case SearchState::kModelMixedSolve:
            return afterStencilPoint(outcome, SearchState::kModelMixed);
        case SearchState::kModelStepSolve:
            return afterModelStep(outcome);
        case SearchState::kModelRoundedSolve:
            return afterModelRounded(outcome);
        case SearchState::kFirstNeighbourSolve:
            return afterNeighbour(outcome, SearchState::kFirstScan);
        case SearchState::kSecondNeighbourSolve:
            return afterNeighbour(outcome, SearchState::kSecondScan);
        case SearchState::kLineSearchSolve:
            return afterLineSearch(outcome);
        case SearchState::kFeasibilityBaseSolve:
            state_ = SearchState::kFeasibilityGradient;
            return 0;
        case SearchState::kFeasibilityProbeSolve:
            return afterFeasibilityProbe();
        case SearchState::kFeasibilityStepSolve:
            return afterFeasibilityStep(outcome);
        default:
            return 0;
    }
}

// ---- start, relaxed start and rounding -------------------------------------------------------

int SqpBasedMip::afterStart(SubproblemOutcome outcome) {
    if (outcome == SubproblemOutcome::kSolved) {
        firstObjective = subproblem.subproblemObjective;
        const int r = acceptSubproblem();
        if (r != 0) return kAcceptStartBase + r;
        state_ = nextSearch();
    } else if (relaxedStart && !feasibilityPhaseRun) {
        state_ = SearchState::kFeasibilityStart;
    } else {
        // Without relaxation, or when the feasibility phase has already led back to this
        // start: another phase would repeat the last one for ever.
        return kErrorNoFeasibleStart;
    }
    return 0;
}

int SqpBasedMip::startRelaxed() {
    roundingMode = RoundingMode::kNearest;
    if (setUpRelaxed(point.data(), point.data() + modelSize, true) != 0) return kErrorRelax;
    state_ = SearchState::kRelaxedStartSolve;
    return 0;
}

int SqpBasedMip::afterRelaxedStart(SubproblemOutcome outcome) {
    if (improved(outcome)) return roundRelaxedSolution();
    if (outcome == SubproblemOutcome::kSolved) return kErrorRelaxedStartNotImproved;
    state_ = SearchState::kFeasibilityStart;
    return 0;
}

// Poses the rounding of the relaxed solution just found.
int SqpBasedMip::roundRelaxedSolution() {
    if (setUpRounded() != 0) return kErrorRounded;
    state_ = SearchState::kRoundingSolve;
    return 0;
}

int SqpBasedMip::afterRounding(SubproblemOutcome outcome) {
    if (improved(outcome)) {
        if (acceptedCount == -1) firstObjective = subproblem.subproblemObjective;
        return acceptAndContinue(kAcceptRoundingBase, nextSearch());
    }
    if (outcome == SubproblemOutcome::kSolved) {
        if (setUpFixed(point.data(), point.data() + numberOfDiscrete, true) != 0) {
            return kErrorRestartSetUp;
        }
        state_ = SearchState::kStartSolve;
        return 0;
    }
    return roundingFailed();
}

// ---- quadratic model ------------------------------------------------------------------------

int SqpBasedMip::afterStencilPoint(SubproblemOutcome outcome, SearchState stencil) {
    if (outcome == SubproblemOutcome::kSolved) {
        stencilValues[++stencilPoint] = subproblem.subproblemObjective;
        state_ = stencil;
    } else {
        state_ = SearchState::kNeighbourhood;
    }
    return 0;
}

int SqpBasedMip::afterModelStep(SubproblemOutcome outcome) {
    if (!improved(outcome)) {
        state_ = SearchState::kNeighbourhood;
        return 0;
    }
    if (numberOfRelaxable == 0) {
        const int code = acceptAndContinue(kAcceptModelStepBase, SearchState::kModelDiagonal);
        stencilKind = StencilKind::kNone;
        return code;
    }
    if (setUpRounded() != 0) return kErrorModelRounded;
    state_ = SearchState::kModelRoundedSolve;
    return 0;
}

int SqpBasedMip::afterModelRounded(SubproblemOutcome outcome) {
    if (!improved(outcome)) {
        state_ = SearchState::kNeighbourhood;
        return 0;
    }
    const int code = acceptAndContinue(kAcceptModelRoundedBase, SearchState::kModelDiagonal);
    stencilKind = StencilKind::kNone;
    return code;
}

// ---- neighbourhood search and line search ----------------------------------------------------

int SqpBasedMip::startNeighbourhood() {
    stencilKind = StencilKind::kNone;
    const int code = classifyNeighbours();
    scanPosition = -1;
    state_ = SearchState::kFirstScan;
    return code;
}

// The first scan tries every position with a direction, the second the upper neighbours of the
// two-sided positions whose lower neighbour did not improve.
int SqpBasedMip::scan(bool first) {
    int p = scanPosition + 1;
    for (; p < numberOfDiscrete; ++p) {
        if (first ? directions[p] != 0.0 : (neighbourKind[p] == 2 && directions[p] > 0.0)) break;
    }
    if (p >= numberOfDiscrete) {
        state_ = first ? SearchState::kFlip : SearchState::kScanEnd;
        return 0;
    }
    scanPosition = p;
    if (setUpNeighbour() != 0) return first ? kErrorFirstNeighbour : kErrorSecondNeighbour;
    state_ = first ? SearchState::kFirstNeighbourSolve : SearchState::kSecondNeighbourSolve;
    return 0;
}

int SqpBasedMip::afterNeighbour(SubproblemOutcome outcome, SearchState scanState) {
    if (improved(outcome)) {
        // The improving direction stays for the line search.
        return acceptAndContinue(kAcceptNeighbourBase, scanState);
    }
    directions[scanPosition] = 0.0;
    state_ = scanState;
    return 0;
}

void SqpBasedMip::flipTwoSided() {
    for (int p = 0; p < numberOfDiscrete; ++p) {
        if (neighbourKind[p] == 2 && directions[p] == 0.0) {
            directions[p] = nextUpper(p, point[p]) - point[p];
        }
    }
    scanPosition = -1;
    state_ = SearchState::kSecondScan;
}

void SqpBasedMip::endScans() {
    bool any = false;
    for (int p = 0; p < numberOfDiscrete; ++p) {
        if (std::fabs(directions[p]) > kDirectionThreshold) any = true;
    }
    state_ = any ? SearchState::kLineSearch : SearchState::kEnd;
}

// `setUp` is the result of setUpFarEnd or setUpHalve: positive on an allocation failure,
// negative when nothing moved.
int SqpBasedMip::lineSearchStep(int setUp) {
    if (setUp > 0) return kErrorFarEnd;
    state_ = setUp < 0 ? nextSearch() : SearchState::kLineSearchSolve;
    return 0;
}

int SqpBasedMip::afterLineSearch(SubproblemOutcome outcome) {
    if (improved(outcome)) return acceptAndContinue(kAcceptLineSearchBase, nextSearch());
    state_ = SearchState::kHalve;
    return 0;
}

// ---- feasibility phase ----------------------------------------------------------------------

int SqpBasedMip::startFeasibility() {
    feasibilityPhaseRun = true;
    stencilKind = StencilKind::kNone;
    if (setUpRelaxed(point.data(), point.data() + modelSize, false) != 0) return kErrorRelax;
    state_ = SearchState::kFeasibilityBaseSolve;
    return 0;
}

int SqpBasedMip::afterFeasibilityProbe() {
    if (static_cast<int>(subproblem.subproblemConstraintValues.size()) < numberOfConstraints) {
        return kErrorPenalty;
    }
    stencilValues[++stencilPoint] = penalty();
    state_ = SearchState::kFeasibilityGradient;
    return 0;
}

int SqpBasedMip::afterFeasibilityStep(SubproblemOutcome outcome) {
    roundingMode = RoundingMode::kNearest;
    if (!improved(outcome)) return feasibilityStepFailed();
    feasibilityBase.clear();
    stencilKind = StencilKind::kNone;
    return roundRelaxedSolution();
}
