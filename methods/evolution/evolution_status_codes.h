#ifndef VARNO_METHODS_EVOLUTION_EVOLUTION_STATUS_CODES_H
#define VARNO_METHODS_EVOLUTION_EVOLUTION_STATUS_CODES_H

// Status codes of the two evolutionary methods: 18 .. 24 differential evolution, 25 .. 34
// self-adaptive evolution. The shared reports (9, 10, 16, 17) are in framework/status_codes.h.

// Differential evolution.
constexpr int kStatusDeInvalidPopulationSize = 18;
constexpr int kStatusDeInvalidWeightingFactor = 19;
constexpr int kStatusDeInvalidCrossoverProbability = 20;
constexpr int kStatusDeInvalidStoppingStepwidth = 21;
constexpr int kStatusDeInvalidMaximumIterations = 22;
constexpr int kStatusDeMaximumIterations = 23;  // a normal end: the iteration limit
constexpr int kStatusDeConverged = 24;          // a normal end: the mean step became small

// Self-adaptive evolution.
constexpr int kStatusSaInvalidPopulationSize = 25;
constexpr int kStatusSaInvalidNumberOfParents = 26;
constexpr int kStatusSaInvalidSexuality = 27;
constexpr int kStatusSaInvalidStrategy = 28;
constexpr int kStatusSaInvalidInitialStepwidth = 29;
constexpr int kStatusSaInvalidStoppingStepwidth = 30;
constexpr int kStatusSaInvalidMutationFactor = 31;
constexpr int kStatusSaInvalidMaximumIterations = 32;
constexpr int kStatusSaMaximumIterations = 33;  // a normal end: the iteration limit
constexpr int kStatusSaConverged = 34;          // a normal end: the best step width became small

// Ending messages shared by both methods.
constexpr const char* kMessageMaximumIterations = "Maximum number of iterations reached";
// Formatted with the threshold that the step fell below.
constexpr const char* kMessageConverged = "Stepwidth < %lg, convergence";

#endif
