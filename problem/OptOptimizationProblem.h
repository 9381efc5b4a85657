#ifndef VARNO_PROBLEM_OPT_OPTIMIZATION_PROBLEM_H
#define VARNO_PROBLEM_OPT_OPTIMIZATION_PROBLEM_H

#include "base/varno_export.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"

// A problem of n design variables and m constraints. It owns every variable and constraint
// installed on it and destroys them with itself.
class VARNO_API OptOptimizationProblem {
   public:
    virtual ~OptOptimizationProblem() {}
    // Installs `variable` at `index` (replacing and destroying an earlier one). Returns 3 for an
    // index out of range, 5 for null, 6 for a foreign object (nothing stored for these), else the
    // variable's own check code (0 or 11..15) with the variable installed either way.
    virtual int setVariable(const int& index, OptMethodVar* variable) = 0;
    // Installs `constraint` at `index`. Returns 3, 7 (null) or 8 (foreign object), else 0.
    virtual int setConstraint(const int& index, OptMethodConstr* constraint) = 0;
};

// Negative counts are stored as 0.
VARNO_API OptOptimizationProblem* createOptimizationProblem(const int& numberOfVariables,
                                                            const int& numberOfConstraints);

#endif
