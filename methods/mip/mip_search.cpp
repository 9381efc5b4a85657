// The state machine of the mixed-integer search: the dispatch of the states to their handlers,
// the start and the relaxed start. The phases that follow have objects of their own: the
// rounding (mip_rounding.h), the quadratic model (mip_quadratic_model.h), the neighbourhood and
// line search (mip_neighbourhood.h) and the feasibility phase (mip_feasibility.h).
#include <cassert>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_search_states.h"

using namespace varno;
using namespace varno::mip;

// The next search after an improvement (or when a line search ends): the quadratic model when
// it is used, otherwise the neighbourhood search.
SearchState SqpBasedMip::nextSearch() {
    model.reset();
    return settings.neighbourhoodOnly ? SearchState::kNeighbourhood : SearchState::kModelDiagonal;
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
            return model.diagonal(*this);
        case SearchState::kModelMixed:
            return model.mixed(*this);
        case SearchState::kModelStep:
            model.stepSetUp(*this);
            return 0;
        case SearchState::kNeighbourhood:
            model.reset();
            return neighbourhood.start(*this);
        case SearchState::kFirstScan:
            return neighbourhood.scan(*this, true);
        case SearchState::kSecondScan:
            return neighbourhood.scan(*this, false);
        case SearchState::kFlip:
            neighbourhood.flipTwoSided(*this);
            return 0;
        case SearchState::kScanEnd:
            neighbourhood.endScans(*this);
            return 0;
        case SearchState::kLineSearch:
            return neighbourhood.farEnd(*this);
        case SearchState::kHalve:
            return neighbourhood.halve(*this);
        case SearchState::kFeasibilityStart:
            model.reset();
            return feasibility.start(*this);
        case SearchState::kFeasibilityGradient:
            return feasibility.gradient(*this);
        case SearchState::kFeasibilityStep:
            return feasibility.step(*this);
        default:
            // The waiting states and kEnd never get here (runStates).
            assert(false && "a state without a step handler");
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
            return model.afterStencilPoint(*this, outcome, SearchState::kModelDiagonal);
        case SearchState::kModelMixedSolve:
            return model.afterStencilPoint(*this, outcome, SearchState::kModelMixed);
        case SearchState::kModelStepSolve:
            return model.afterStep(*this, outcome);
        case SearchState::kModelRoundedSolve:
            return model.afterRounded(*this, outcome);
        case SearchState::kFirstNeighbourSolve:
            return neighbourhood.afterNeighbour(*this, outcome, SearchState::kFirstScan);
        case SearchState::kSecondNeighbourSolve:
            return neighbourhood.afterNeighbour(*this, outcome, SearchState::kSecondScan);
        case SearchState::kLineSearchSolve:
            return neighbourhood.afterLineSearch(*this, outcome);
        case SearchState::kFeasibilityBaseSolve:
            // Solved or not, its constraint values give the base penalty.
            state_ = SearchState::kFeasibilityGradient;
            return 0;
        case SearchState::kFeasibilityProbeSolve:
            return feasibility.afterProbe(*this);
        case SearchState::kFeasibilityStepSolve:
            return feasibility.afterStep(*this, outcome);
        default:
            // Only the states of awaitsSubproblem get here.
            assert(false && "a waiting state without a handler");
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
    } else if (settings.relaxedStart && !feasibility.hasRun()) {
        state_ = SearchState::kFeasibilityStart;
    } else {
        // Without relaxation, or when the feasibility phase has already led back to this
        // start: another phase would repeat the last one for ever.
        return kErrorNoFeasibleStart;
    }
    return 0;
}

int SqpBasedMip::startRelaxed() {
    rounding.startNearest();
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
    if (rounding.setUp(*this) != 0) return kErrorRounded;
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
    return rounding.failed(*this);
}
