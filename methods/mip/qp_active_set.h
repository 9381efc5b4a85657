#ifndef VARNO_METHODS_MIP_QP_ACTIVE_SET_H
#define VARNO_METHODS_MIP_QP_ACTIVE_SET_H

#include <vector>

// Primal active-set core of the mixed-integer QP solver:
//
//   minimise 1/2 x'Hx + h'x   subject to  C(.,j)'x >= b(j)  (= b(j) for the equalities)
//
// with the constraints in one list (the caller puts the simple bounds first). Every iterate is
// feasible. Each iteration solves the equality problem of the working set through the inverse
// of its KKT matrix, then either steps to the nearest blocking constraint (which joins the
// working set) or, at the working set's minimum, releases the constraint with the most
// negative multiplier. H should be positive definite on the null space of the working sets;
// where it has negative curvature the core moves downhill to the next constraint, so that it
// still ends at a point that satisfies the optimality conditions (a local solution).
namespace varno {

enum class QpCoreResult {
    Solved,
    Singular,        // a KKT matrix could not be inverted (dependent constraints)
    IterationLimit,  // degenerate cycling, or a descent that no constraint stops
};

struct QpCoreProblem {
    int nv = 0;                  // variables
    int nc = 0;                  // constraints
    std::vector<double> H;       // nv x nv, column-major
    std::vector<double> h;       // nv
    std::vector<double> C;       // nv x nc, column j = normal of constraint j
    std::vector<double> b;       // nc
    std::vector<char> equality;  // nc flags; equalities never leave the working set
};

// x (in): a feasible start; (out): the solution or the last iterate. working (in): indices
// (0-based) of constraints active at x to start with, the equalities among them; (out): the
// final working set. multipliers (out, nc): those of the working set, 0 elsewhere.
QpCoreResult solveActiveSet(const QpCoreProblem& qp,
                            std::vector<double>& x,
                            std::vector<int>& working,
                            std::vector<double>& multipliers);

// Largest violation max(0, b(j) - C(.,j)'x) over the inequalities and |C(.,j)'x - b(j)| over
// the equalities; infinite when a residual is not a number.
double largestViolation(const QpCoreProblem& qp, const std::vector<double>& x);

}  // namespace varno

#endif
