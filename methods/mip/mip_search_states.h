#ifndef VARNO_METHODS_MIP_MIP_SEARCH_STATES_H
#define VARNO_METHODS_MIP_MIP_SEARCH_STATES_H

// The states of the mixed-integer search and the error codes it ends with. A state is a step of
// the search; an error ends it, and the message table gives the error's text.
namespace varno::mip {

// The steps of the search. A state whose name ends in Solve waits for the subproblem set up by
// the state before it; every other state sets up the next subproblem or decides where to go.
enum class SearchState {
    // Start from the problem's start point with every discrete variable fixed.
    kStartSolve,
    // Relaxed start and the rounding of its solution.
    kRelaxedStart,
    kRelaxedStartSolve,
    kRoundingSolve,
    // Quadratic model of the non-relaxable discrete variables.
    kModelDiagonal,
    kModelDiagonalSolve,
    kModelMixed,
    kModelMixedSolve,
    kModelStep,
    kModelStepSolve,
    kModelRoundedSolve,
    // Neighbourhood search with its two scans, and the line search toward the far ends.
    kNeighbourhood,
    kFlip,
    kFirstScan,
    kSecondScan,
    kFirstNeighbourSolve,
    kSecondNeighbourSolve,
    kScanEnd,
    kLineSearch,
    kLineSearchSolve,
    kHalve,
    // Feasibility phase: descent on the squared violation of a relaxed subproblem.
    kFeasibilityBaseSolve,
    kFeasibilityStart,
    kFeasibilityGradient,
    kFeasibilityProbeSolve,
    kFeasibilityStep,
    kFeasibilityStepSolve,
    // The search has ended; the owner evaluates the best point once more.
    kEnd,
};

// How advancing the current subproblem came out.
enum class SubproblemOutcome {
    kPending,  // a request for values is pending
    kSolved,
    kFailed,
};

// The stencil of the quadratic model in progress, if any.
enum class StencilKind { kNone, kDiagonal, kMixed };
// The form of a diagonal stencil: central inside the range, one-sided at its ends.
enum class StencilForm { kCentral, kForward, kBackward };
// How the relaxable variables of a relaxed solution become discrete values: the nearest value,
// then, when that fails, the enumerated candidates one after the other.
enum class RoundingMode { kNearest, kCandidates };

// Bases of the acceptance errors: the acceptance result r (1, 2 allocation, 3 history file,
// 4 cycle) is added to the base of the state that accepted.
constexpr int kAcceptStartBase = 4020;
constexpr int kAcceptModelStepBase = 4030;
constexpr int kAcceptModelRoundedBase = 4050;
constexpr int kAcceptRoundingBase = 4070;
constexpr int kAcceptNeighbourBase = 4080;
constexpr int kAcceptLineSearchBase = 4090;

// Errors of the set-ups and of the search (allocation errors carry the memory message).
constexpr int kPreparationBase = 4000;    // + the number of the failing check
constexpr int kErrorModelRounded = 4041;  // model step: rounding set-up
constexpr int kErrorRounded = 4061;       // rounding set-up after a relaxed solve
constexpr int kErrorRelax = 4101;         // relaxed set-up
constexpr int kErrorFeasibilityStep = 4121;
constexpr int kErrorMixedStencil = 4131;
constexpr int kErrorNeighbourhood = 4141;
constexpr int kErrorSecondNeighbour = 4151;
constexpr int kErrorFarEnd = 4161;
constexpr int kErrorFirstNeighbour = 4171;
constexpr int kErrorPenalty = 4191;
constexpr int kErrorRelaxedStartNotImproved = 4201;
constexpr int kErrorFeasibilityExhausted = 5001;
constexpr int kErrorFeasibilityModel = 5002;
constexpr int kErrorFeasibilityProbe = 5003;
constexpr int kErrorNoFeasibleCandidate = 5200;
constexpr int kErrorOffGridRelaxableStart = 5201;
constexpr int kErrorStartSetUp = 5202;
constexpr int kErrorNoFeasibleStart = 5300;
constexpr int kErrorZeroStep = 6001;
// A file the solver writes and reads back could not be written or read (the solver's working
// directory records which and why).
constexpr int kErrorFileOperation = 7001;
// A failing start set-up after an unimproved rounding ends the search with this bare code.
constexpr int kErrorRestartSetUp = 2;

}  // namespace varno::mip

#endif
