#ifndef VARNO_METHODS_EVOLUTION_OPT_METHOD_DIFFERENTIAL_EVOLUTION_H
#define VARNO_METHODS_EVOLUTION_OPT_METHOD_DIFFERENTIAL_EVOLUTION_H

#include "base/varno_export.h"
#include "framework/OptBaseMethod.h"
#include "framework/OptMethodCaller.h"
#include "problem/OptOptimizationProblem.h"

// Differential evolution: a population of NP designs in the normalized cube [-1, 1]^n. Every
// iteration builds one trial per member from the best design so far plus F times the
// difference of two other members (binomial crossover with probability CR), evaluates all
// trials in one batch and keeps a trial when it beats its member under the feasibility order.
// A run ends with 23 (iteration limit), 24 (mean step below the stopping stepwidth), 16
// (interrupted by the caller), 17 (time limit) or 84 (memory ran out).
//
// Every setter stores its value, then validates it: an invalid value stays stored and makes
// check() fail with the same code until it is replaced. A population size set while a run is
// in progress (from inside the callback) applies to the next run.
class VARNO_API OptMethodDifferentialEvolution : public OptBaseMethod {
   public:
    virtual ~OptMethodDifferentialEvolution() {}
    // Seed of the generator; 0 (the default) takes it from the clock at every run. Returns 0.
    virtual int setRandomSeed(const int& seed) = 0;
    // NP >= 8, default 5 n raised to 8; else 18 "Invalid population size".
    virtual int setPopulationSize(const int& size) = 0;
    // 0 < F <= 1, default 0.7; else 19 "Invalid weighting factor".
    virtual int setWeightingFactor(const double& factor) = 0;
    // 0 < CR <= 1, default 0.85; else 20 "Invalid crossover probability".
    virtual int setCrossoverProbability(const double& probability) = 0;
    // > 0, default 0.01; else 21 "Invalid stopping stepwidth".
    virtual int setStoppingStepwidth(const double& stepwidth) = 0;
    // >= 1, default 30 (the initial population is iteration 1); else 22
    // "Invalid maximum number of iterations".
    virtual int setMaximumNumberOfIterations(const int& iterations) = 0;
    // The first member is the problem's start design (default true). Returns 0.
    virtual int setIncludeStartDesign(const bool& include) = 0;
};

// A method with default parameters on `problem`, evaluating through `caller`; owns neither.
// Null when it cannot be allocated.
VARNO_API OptMethodDifferentialEvolution* createOptMethodDifferentialEvolution(
    OptMethodCaller* caller, OptOptimizationProblem* problem);

#endif
