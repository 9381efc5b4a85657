#ifndef VARNO_METHODS_ARM_OPTMETHODARM_H
#define VARNO_METHODS_ARM_OPTMETHODARM_H

#include "framework/OptBaseMethod.h"
#include "framework/varno_export.h"

class OptMethodCaller;
class OptOptimizationProblem;

// Adaptive response method: a successive response-surface search. Each iteration evaluates one
// batch of designs inside a box-shaped region of interest, fits a first- or second-order
// polynomial to every response, searches that model with repeated NLPQL runs, and moves the
// region to the predicted optimum while shrinking it per variable (less while the optimum
// keeps travelling one way, more when it turns back). All variables are searched in their
// normalized range [-1, 1].
//
// A run ends with 73 at the iteration limit, 74 when the best objective improved too little
// over the improvement span, 16 when the caller asks to stop, 17 at the time limit, 84 when
// memory ran out. Each setter
// stores its value, then validates it: 0, or the parameter's code with its message written to
// the log; check() repeats every validation, so an invalid value keeps failing until replaced.
class VARNO_API OptMethodARM : public OptBaseMethod {
   public:
    // Seed of the random generator; 0 (default) takes the clock. Always 0.
    virtual int setRandomSeed(const int& seed) = 0;
    // Iteration limit, at least 1 (default 30); else 64.
    virtual int setMaximumNumberOfIterations(const int& count) = 0;
    // Relative improvement of the best objective required over the improvement span, at least
    // 0 (default 0.01); 0 switches the test off; else 65.
    virtual int setMinimumImprovement(const double& improvement) = 0;
    // The improvement span L in iterations, at least 1 (default 5); else 66.
    virtual int setNumberOfIterationsForImprovementCheck(const int& count) = 0;
    // Designs evaluated per iteration, at least 2 (default 10); else 67.
    virtual int setBatchSize(const int& size) = 0;
    // 1 linear, 2 quadratic model (default); else 68.
    virtual int setModelOrder(const int& order) = 0;
    // Shrink factor of a region whose centre does not move, in [0.5, 1) (default 0.9); else 69.
    virtual int setContraction(const double& factor) = 0;
    // Shrink factor when the centre turns back, in [0.5, 0.7] (default 0.6); else 70.
    virtual int setOscillation(const double& factor) = 0;
    // Shrink factor while the centre keeps travelling one way, in (0, 1] (default 1); else 71.
    virtual int setPanning(const double& factor) = 0;
    // Initial region edge of a variable as a fraction of its range, in (0, 1] (default 0.1);
    // 3 for an index outside 0 .. n-1 (nothing stored), 72 for an invalid value.
    virtual int setWindow(const int& variable, const double& window) = 0;
};

// Creates the method on a caller and a problem, both kept but not owned; null when it cannot
// allocate. Invalid pointers are reported by check().
VARNO_API OptMethodARM* createOptMethodARM(OptMethodCaller* caller,
                                           OptOptimizationProblem* problem);

#endif
