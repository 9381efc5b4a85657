#ifndef VARNO_METHODS_SQP_OPTMETHODNLPQL_H
#define VARNO_METHODS_SQP_OPTMETHODNLPQL_H

#include "framework/OptBaseMethod.h"
#include "framework/varno_export.h"

class OptMethodCaller;
class OptOptimizationProblem;

// Sequential quadratic programming for smooth problems in real variables with smooth
// constraints. Every variable is searched in its normalized range [-1, 1]; derivatives come
// from forward or central differences or from the caller's evaluateGradients. A converged run
// returns 52; 84 when memory ran out or the work arrays of a problem this large cannot be
// addressed. Each setter stores its value, then validates it: 0, or the parameter's code with
// its message written to the log; check() repeats every validation.
class VARNO_API OptMethodNLPQL : public OptBaseMethod {
   public:
    // 0 forward differences (default), 1 central differences, 2 derivatives from the caller;
    // other values give 44.
    virtual int setGradientMethod(const int& method) = 0;
    // Points evaluated together in one line-search step, at least 1 (default 1); else 45.
    virtual int setNumberOfParallelCalculations(const int& count) = 0;
    // Final accuracy of the optimality test, 0 to 1 (default 1e-8); else 46.
    virtual int setAccuracy(const double& accuracy) = 0;
    // Most trial steps of one line search, at least 1 (default 10); else 47.
    virtual int setMaximumNumberOfLineSearches(const int& count) = 0;
    // Iteration limit, at least 1 (default 10); else 48.
    virtual int setMaximumNumberOfIterations(const int& count) = 0;
    // Finite-difference parameter of variable index in normalized units, in (0, 0.5]
    // (default 1e-6); 3 for an index outside 0 .. n-1, 50 for an invalid value.
    virtual int setDelta(const int& index, const double& delta) = 0;
};

// Creates the method on a caller and a problem, both kept but not owned; null when it cannot
// allocate. Invalid pointers are reported by check().
VARNO_API OptMethodNLPQL* createOptMethodNLPQL(OptMethodCaller* caller,
                                               OptOptimizationProblem* problem);

#endif
