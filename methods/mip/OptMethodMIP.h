#ifndef VARNO_METHODS_MIP_OPT_METHOD_MIP_H
#define VARNO_METHODS_MIP_OPT_METHOD_MIP_H

#include "framework/OptBaseMethod.h"
#include "framework/OptMethodCaller.h"
#include "framework/varno_export.h"
#include "problem/OptOptimizationProblem.h"

// The mixed-integer method: minimises over continuous, integer, stepped, list and string
// variables under inequality constraints. The discrete variables are searched (relaxation and
// rounding, neighbourhood and line searches, an optional quadratic model) while an SQP solver
// optimises the continuous ones for each discrete point. It works in the variables' own units
// and writes its reports, caches and SQP state into its working directory (the current one
// unless setWorkingDirectory names another): two runs at the same time need two folders.
//
// run() returns 80 when the search ended normally (the best point has just been evaluated once
// more), 81 when memory ran out, 82 with the solver's message when the search failed, 83 for an
// internal error, 87 when the working directory takes no files, 88 when a file of the solver
// could not be written or read back (the message names it and says why), 16 when the caller
// asked to stop, or a status of check(). A response whose objective or some constraint value
// is not a finite number, or that the caller marked failed, counts as failed and never becomes
// the result.
class VARNO_API OptMethodMIP : public OptBaseMethod {
   public:
    // Start from a relaxed subproblem in which the relaxable discrete variables are continuous
    // (default true). The caller receives a relaxable integer as the whole number nearest to its
    // relaxed value.
    virtual int setRelaxedStart(const bool& relaxedStart) = 0;
    // Try a step of a quadratic model of the discrete variables after each improvement
    // (default false).
    virtual int setQuadraticModel(const bool& quadraticModel) = 0;
    // Stop once the first accepted point has been improved this many times (>= 1, default 10;
    // 75 otherwise).
    virtual int setMaximumNumberOfIterations(const int& maximumNumberOfIterations) = 0;
    // Stop when the relative improvement over the first accepted point reaches this value;
    // negative switches the test off (default -1).
    virtual int setRelativeImprovement(const double& relativeImprovement) = 0;
    // The neighbourhood search moves only the non-relaxable discrete variables and the
    // relaxable integers, which the caller sees only as whole numbers (default true).
    virtual int setNonRelaxableNeighbours(const bool& nonRelaxableNeighbours) = 0;
    // Remember solved subproblems instead of solving them again (default true).
    virtual int setCacheSubproblems(const bool& cacheSubproblems) = 0;
    // Accuracy of the SQP solver (> 0, default 1e-6; 76 otherwise).
    virtual int setTolerance(const double& tolerance) = 0;
    // Iteration limit of each continuous subproblem (> 0, default 10; 77 otherwise).
    virtual int setMaximumNumberOfSqpIterations(const int& maximumNumberOfSqpIterations) = 0;
    // 0 forward, 1 central differences (default 0; 78 otherwise).
    virtual int setGradientMethod(const int& gradientMethod) = 0;
    // Base of the finite-difference step (> 0, default 1e-8; 79 otherwise).
    virtual int setMachinePrecision(const double& machinePrecision) = 0;
    // The quadratic model also gets mixed second differences (default false).
    virtual int setMixedDerivatives(const bool& mixedDerivatives) = 0;
    // The folder for the method's files (null or empty: the current directory, the default).
    // A folder that does not exist, is no directory or takes no files gives 87, here and at
    // check() and run().
    virtual int setWorkingDirectory(const char* path) = 0;
};

VARNO_API OptMethodMIP* createOptMethodMIP(OptMethodCaller* caller,
                                           OptOptimizationProblem* problem);

#endif
