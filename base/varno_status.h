#ifndef VARNO_BASE_VARNO_STATUS_H
#define VARNO_BASE_VARNO_STATUS_H

#include "base/varno_export.h"

// Every status code of the library, in one code space. Setters and checks return 0 or one of
// these; a run returns the code of the way it ended. The bands:
//   2 .. 8, 11 .. 15  problem, constraints and variables (3 also for per-variable setters)
//   9, 10, 16, 17, 84 reports shared by all methods
//   18 .. 24 differential evolution, 25 .. 34 self-adaptive evolution,
//   35 .. 43 simulated annealing, 44 .. 63 and 85, 86 NLPQL, 64 .. 74 ARM,
//   75 .. 83 and 87, 88 mixed-integer method
// Codes 1, 49 and 89 are not used.

constexpr int kStatusOk = 0;

// Problem, constraints and variables. These codes are returned without a log line.
constexpr int kStatusInvalidConstraintTolerance = 2;  // negative or not a number
constexpr int kStatusIndexOutOfRange = 3;             // also the per-variable setters' index
constexpr int kStatusNoVariables = 4;
constexpr int kStatusNoVariable = 5;       // none given, or none installed at an index
constexpr int kStatusForeignVariable = 6;  // not a variable of this library
constexpr int kStatusNoConstraint = 7;
constexpr int kStatusForeignConstraint = 8;
constexpr int kStatusVariableBounds = 11;  // low >= high
constexpr int kStatusVariableStart = 12;   // start outside [low, high]
constexpr int kStatusVariableStep = 13;    // step wider than the range
constexpr int kStatusVariableEmpty = 14;   // no values in the list
constexpr int kStatusVariableRepeat = 15;  // a list value occurs twice

// Reports shared by all methods.
constexpr int kStatusInvalidCaller = 9;
constexpr int kStatusInvalidProblem = 10;
constexpr int kStatusInterrupted = 16;  // the caller asked the run to stop
constexpr int kStatusTimeLimit = 17;    // a regular end of every method
constexpr int kStatusMemoryAllocationFailure = 84;

// Differential evolution.
constexpr int kStatusDeInvalidPopulationSize = 18;
constexpr int kStatusDeInvalidWeightingFactor = 19;
constexpr int kStatusDeInvalidCrossoverProbability = 20;
constexpr int kStatusDeInvalidStoppingStepwidth = 21;
constexpr int kStatusDeInvalidMaximumIterations = 22;
constexpr int kStatusDeMaximumIterations = 23;  // a regular end: the iteration limit
constexpr int kStatusDeConverged = 24;          // a regular end: the mean step became small

// Self-adaptive evolution.
constexpr int kStatusSaInvalidPopulationSize = 25;
constexpr int kStatusSaInvalidNumberOfParents = 26;
constexpr int kStatusSaInvalidSexuality = 27;
constexpr int kStatusSaInvalidStrategy = 28;
constexpr int kStatusSaInvalidInitialStepwidth = 29;
constexpr int kStatusSaInvalidStoppingStepwidth = 30;
constexpr int kStatusSaInvalidMutationFactor = 31;
constexpr int kStatusSaInvalidMaximumIterations = 32;
constexpr int kStatusSaMaximumIterations = 33;  // a regular end: the iteration limit
constexpr int kStatusSaConverged = 34;          // a regular end: the best step became small

// Simulated annealing.
constexpr int kStatusInvalidInitialTemperature = 35;
constexpr int kStatusInvalidAnnealingFactor = 36;
constexpr int kStatusInvalidStepwidthAdjustmentFactor = 37;
constexpr int kStatusInvalidNumberOfCycles = 38;
constexpr int kStatusInvalidAverageStoppingStepwidth = 39;
constexpr int kStatusInvalidMaximumOfEvaluations = 40;
constexpr int kStatusAnnealingMaximumOfEvaluations = 41;  // a regular end
constexpr int kStatusInvalidIterationsAtConstantTemperature = 42;
constexpr int kStatusAnnealingConverged = 43;  // a regular end

// NLPQL.
constexpr int kStatusNlpqlGradientMethod = 44;
constexpr int kStatusNlpqlParallel = 45;
constexpr int kStatusNlpqlAccuracy = 46;
constexpr int kStatusNlpqlLineSearches = 47;
constexpr int kStatusNlpqlIterations = 48;
constexpr int kStatusNlpqlDelta = 50;
constexpr int kStatusNlpqlVariable = 51;        // a variable NLPQL cannot take
constexpr int kStatusNlpqlConverged = 52;       // a regular end
constexpr int kStatusNlpqlIterationLimit = 53;  // a regular end
constexpr int kStatusNlpqlUphill = 54;
constexpr int kStatusNlpqlHessianUnderflow = 55;
constexpr int kStatusNlpqlLineSearch = 56;
constexpr int kStatusNlpqlWorkArray = 57;
constexpr int kStatusNlpqlDimensions = 58;
constexpr int kStatusNlpqlInfeasibleStop = 59;
constexpr int kStatusNlpqlStartOutside = 60;
constexpr int kStatusNlpqlWrongInput = 61;
constexpr int kStatusNlpqlQpInternal = 62;
constexpr int kStatusNlpqlInconsistent = 63;
constexpr int kStatusNlpqlStartFailed = 85;       // the starting point's responses failed
constexpr int kStatusNlpqlStartDerivatives = 86;  // its derivatives could not be had

// ARM.
constexpr int kStatusArmMaximumIterations = 64;
constexpr int kStatusArmMinimumImprovement = 65;
constexpr int kStatusArmImprovementSpan = 66;
constexpr int kStatusArmBatchSize = 67;
constexpr int kStatusArmModelOrder = 68;
constexpr int kStatusArmContraction = 69;
constexpr int kStatusArmOscillation = 70;
constexpr int kStatusArmPanning = 71;
constexpr int kStatusArmWindow = 72;
constexpr int kStatusArmIterationLimit = 73;           // a regular end
constexpr int kStatusArmInsufficientImprovement = 74;  // a regular end

// Mixed-integer method.
constexpr int kMipInvalidIterations = 75;
constexpr int kMipInvalidTolerance = 76;
constexpr int kMipInvalidSqpIterations = 77;
constexpr int kMipInvalidGradientMethod = 78;
constexpr int kMipInvalidMachinePrecision = 79;
constexpr int kMipEnded = 80;   // the regular end
constexpr int kMipMemory = 81;  // its own code for a failed allocation, with 84's message
constexpr int kMipSolverError = 82;
constexpr int kMipInternalError = 83;
constexpr int kMipUnusableWorkingDirectory = 87;
constexpr int kMipFileOperationFailed = 88;

extern "C" {

// The message of `code`: the text its log line starts with, or for a code that writes no line,
// what it means. A line that names a value (a variable's index, a threshold, a path, the
// solver's own text) adds it to what is logged; this is the text without it. An unknown code
// gives "Unknown status". Never null; the text is static.
VARNO_API const char* varnoStatusMessage(int code);

// 1 when a run that returns `code` ended regularly (a limit reached, convergence, the time
// limit), else 0.
VARNO_API int varnoStatusIsRegularEnd(int code);
}

#endif
