#ifndef VARNO_METHODS_MIP_MIP_SEARCH_STATES_H
#define VARNO_METHODS_MIP_MIP_SEARCH_STATES_H

// The states of the mixed-integer search, as held in SqpBasedMip::state, and the error codes
// the search ends with. A state code below 4000 or equal to it names a step of the search; an
// error replaces the state with its code (4001 upward), and the message table gives its text.
namespace varno::mip {

// Start from the problem's start point with every discrete variable fixed.
constexpr int kStartSolve = -1000;
// Relaxed start and the rounding of its solution.
constexpr int kRelaxedStart = 900;
constexpr int kRelaxedStartSolve = 1350;
constexpr int kRoundingSolve = 1400;
// Quadratic model of the non-relaxable discrete variables.
constexpr int kModelDiagonal = 1000;
constexpr int kModelDiagonalSolve = 1050;
constexpr int kModelMixed = 1100;
constexpr int kModelMixedSolve = 1150;
constexpr int kModelStep = 1200;
constexpr int kModelStepSolve = 1250;
constexpr int kModelRoundedSolve = 1300;
// Neighbourhood search with its two scans, and the line search toward the far ends.
constexpr int kNeighbourhood = 2000;
constexpr int kFlip = 2010;
constexpr int kFirstScan = 2020;
constexpr int kSecondScan = 2030;
constexpr int kFirstNeighbourSolve = 2200;
constexpr int kSecondNeighbourSolve = 2300;
constexpr int kScanEnd = 2400;
constexpr int kLineSearch = 2550;
constexpr int kLineSearchSolve = 2650;
constexpr int kHalve = 2700;
// Feasibility phase: descent on the squared violation of a relaxed subproblem.
constexpr int kFeasibilityBaseSolve = 2798;
constexpr int kFeasibilityStart = 2799;
constexpr int kFeasibilityGradient = 2800;
constexpr int kFeasibilityProbeSolve = 2850;
constexpr int kFeasibilityStep = 2900;
constexpr int kFeasibilityStepSolve = 2950;
// The search has ended; the owner evaluates the best point once more.
constexpr int kEnd = 4000;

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
