#ifndef VARNO_METHODS_ANNEALING_OPT_METHOD_SIMULATED_ANNEALING_H
#define VARNO_METHODS_ANNEALING_OPT_METHOD_SIMULATED_ANNEALING_H

#include "base/varno_export.h"
#include "framework/OptBaseMethod.h"
#include "framework/OptMethodCaller.h"
#include "problem/OptOptimizationProblem.h"

// Simulated annealing: walks from the problem's start design, moving one variable at a time,
// accepts worse designs with the Metropolis probability at the current temperature, adapts a
// step width per variable so that about half of the moves are accepted, and lowers the
// temperature geometrically after each temperature level, restarting from the best design.
// Every trial is one design evaluated alone.
//
// A run ends with 41 at the evaluation limit, 43 when the objective has stopped changing over
// the last temperature levels, 17 at the time limit, 16 when the callback asks to stop and 84
// when memory ran out.
// Every setter stores its value first and then validates it: an invalid value stays stored and
// makes check() fail with the same code until it is replaced.
class VARNO_API OptMethodSimulatedAnnealing : public OptBaseMethod {
   public:
    virtual ~OptMethodSimulatedAnnealing() {}
    // 0 (the default) seeds the generator from the clock. Always returns 0.
    virtual int setRandomSeed(const int& seed) = 0;
    // Must be > 0 (35); default 1.0. A run lowers it, and a later run starts where the
    // previous one ended unless it is set again.
    virtual int setInitialTemperature(const double& temperature) = 0;
    // The temperature's factor per level; must lie in (0, 1) (36); default 0.85.
    virtual int setAnnealingFactor(const double& factor) = 0;
    // How strongly a step width reacts to its acceptance ratio; must be > 1 (37); default 1.5.
    virtual int setStepwidthAdjustmentFactor(const double& factor) = 0;
    // Sweeps over all variables between two step-width adjustments; >= 1 (38); default 3.
    virtual int setNumberOfCycles(const int& cycles) = 0;
    // Step-width adjustments per temperature level; >= 1 (42); default 3.
    virtual int setNumberOfIterationsAtConstantTemperature(const int& iterations) = 0;
    // Threshold on the relative objective change over the last levels; > 0 (39); default 0.01.
    virtual int setAverageStoppingStepwidth(const double& stepwidth) = 0;
    // Evaluation limit of a run; >= 1 (40); default 500.
    virtual int setMaximumOfEvaluations(const int& evaluations) = 0;
};

// The method keeps both pointers and owns neither; returns null when it cannot allocate.
VARNO_API OptMethodSimulatedAnnealing* createOptMethodSimulatedAnnealing(
    OptMethodCaller* caller, OptOptimizationProblem* problem);

#endif
