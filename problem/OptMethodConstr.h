#ifndef VARNO_PROBLEM_OPT_METHOD_CONSTR_H
#define VARNO_PROBLEM_OPT_METHOD_CONSTR_H

#include "framework/varno_export.h"

// A constraint bounds one response of a design: constraint j of a problem bounds response j + 1.
class VARNO_API OptMethodConstr {
public:
    virtual ~OptMethodConstr() {}
};

// The response must be at least `value`.
VARNO_API OptMethodConstr* createOptMethodLowConstraint(const double& value);
// The response must be at most `value`.
VARNO_API OptMethodConstr* createOptMethodHighConstraint(const double& value);

// Sets the library-wide relative tolerance given to constraints created from now on
// (initially 1e-7). Returns 0, or 2 for a negative or NaN tolerance, which is ignored.
VARNO_API int setConstraintTolerance(const double& tolerance);

#endif
