#ifndef VARNO_PROBLEM_OPT_METHOD_CONSTR_H
#define VARNO_PROBLEM_OPT_METHOD_CONSTR_H

#include "framework/varno_export.h"

// A constraint bounds one response of a design: constraint j of a problem bounds response j + 1.
//
// Every constraint has a scale, max(1, |value|), and a tolerance, the scale times the library-wide
// relative tolerance (see setConstraintTolerance) at the moment the constraint is created; later
// changes of the library-wide tolerance leave existing constraints as they are. A response r
// violates a constraint when its excess d over the value is larger than the tolerance:
// d = value - r for a low constraint, r - value for a high one, |r - value| for an equal one.
// The methods weigh a violation as d / tolerance (d itself when the tolerance is 0), so that
// constraints of every kind count alike in the feasibility order and the best-design record.
//
// A value that is NaN or infinite is refused: the factory creates nothing and returns null, as
// it does when no memory is left, and a problem answers a null constraint with 7 (nothing
// installed) in setConstraint and in its check.

class VARNO_API OptMethodConstr {
   public:
    virtual ~OptMethodConstr() {}
};

// The response must be at least `value`.
VARNO_API OptMethodConstr* createOptMethodLowConstraint(const double& value);
// The response must be at most `value`.
VARNO_API OptMethodConstr* createOptMethodHighConstraint(const double& value);
// The response must equal `value`. The gradient-based methods (NLPQL, ARM's inner runs, the
// mixed-integer method) treat it as an equality of their solvers; the others weigh |r - value|.
VARNO_API OptMethodConstr* createOptMethodEqualConstraint(const double& value);

// Sets the library-wide relative tolerance given to constraints created from now on
// (initially 1e-7). Returns 0, or 2 for a negative or NaN tolerance, which is ignored.
VARNO_API int setConstraintTolerance(const double& tolerance);

#endif
