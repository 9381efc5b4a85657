#ifndef VARNO_METHODS_EVOLUTION_OPT_METHOD_SELF_ADAPTIVE_EVOLUTION_H
#define VARNO_METHODS_EVOLUTION_OPT_METHOD_SELF_ADAPTIVE_EVOLUTION_H

#include "base/varno_export.h"
#include "framework/OptBaseMethod.h"
#include "framework/OptMethodCaller.h"
#include "problem/OptOptimizationProblem.h"

// A self-adaptive evolution strategy in the normalized cube [-1, 1]^n: every individual
// carries its own step width; each generation builds lambda offspring from rho of the mu
// selected parents (recombined step width, mutated by the factor alpha) and evaluates them in
// one batch. Selection keeps the mu best of the offspring (comma, strategy 0) or of parents
// and offspring (plus, strategy 1). A run ends with 33 (iteration limit), 34 (step width of
// the best individual below the threshold), 16 (interrupted by the caller), 17 (time limit) or
// 84 (memory ran out, also for lambda + mu beyond the int range).
// getNumberOfEvaluations() gives the size of the latest batch, not a running total.
//
// Every setter stores its value, then validates it against the other parameters' current
// values: an invalid value stays stored and makes check() fail until it is replaced. Sizes
// (lambda, mu, rho) set while a run is in progress (from inside the callback) apply to the
// next run.
class VARNO_API OptMethodSelfAdaptiveEvolution : public OptBaseMethod {
   public:
    virtual ~OptMethodSelfAdaptiveEvolution() {}
    // Seed of the generator; 0 (the default) takes it from the clock at every run. Returns 0.
    virtual int setRandomSeed(const int& seed) = 0;
    // lambda >= 2, default 5 n, at least 2; else 25 "Invalid population size".
    virtual int setPopulationSize(const int& size) = 0;
    // 2 <= mu <= lambda, default n, at least 2; else 26 "Invalid number of parents".
    virtual int setNumberOfParents(const int& parents) = 0;
    // 2 <= rho <= mu, default the default mu; else 27 "Invalid sexuality".
    virtual int setSexuality(const int& sexuality) = 0;
    // 0 comma (the default) or 1 plus selection; else 28 "Invalid strategy".
    virtual int setStrategy(const int& strategy) = 0;
    // 0 < sigma0 <= 1, default 0.5; else 29 "Invalid initial stepwidth".
    virtual int setInitialStepwidth(const double& stepwidth) = 0;
    // > 0, default 0.01; else 30 "Invalid average stopping stepwidth".
    virtual int setAverageStoppingStepwidth(const double& stepwidth) = 0;
    // alpha > 1, default 1.3; else 31 "Invalid stepwidth mutation factor".
    virtual int setStepwidthMutationFactor(const double& factor) = 0;
    // >= 1, default 30 (the initial population is iteration 1); else 32
    // "Invalid maximum number of iterations".
    virtual int setMaximumNumberOfIterations(const int& iterations) = 0;
    // The first individual is the problem's start design (default true). Returns 0.
    virtual int setIncludeStartDesign(const bool& include) = 0;
};

// A method with default parameters on `problem`, evaluating through `caller`; owns neither.
// Null when it cannot be allocated.
VARNO_API OptMethodSelfAdaptiveEvolution* createOptMethodSelfAdaptiveEvolution(
    OptMethodCaller* caller, OptOptimizationProblem* problem);

#endif
