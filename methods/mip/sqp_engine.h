#ifndef VARNO_METHODS_MIP_SQP_ENGINE_H
#define VARNO_METHODS_MIP_SQP_ENGINE_H

#include <string>

// The SQP engine of the mixed-integer solver's continuous subproblems: minimise F(x) subject
// to G_i(x) >= 0 (i = E+1 .. M) and G_i(x) = 0 (i = 1 .. E) by reverse communication. Each
// call receives values (or gradients) at the point it asked for and returns the next request.
// Between calls its whole state lives in a state file (.SQPSTAT in the solver's working
// directory).
//
// The constraints arrive negated: the caller hands over -G and -grad G, so a constraint holds
// when its handed-over value is <= 0.
namespace varno {

// Statuses of sqpStep.
constexpr int kSqpStart = 0;              // in: first call of a subproblem (values and gradients)
constexpr int kSqpEvaluate = 2;           // out: evaluate F and G at the new x
constexpr int kSqpGradients = 3;          // out: evaluate the gradients at x
constexpr int kSqpFinished = 4;           // out: converged, iteration limit, no descent or an
                                          //      exhausted line search; x is the final iterate
constexpr int kSqpStateFailed = -1;       // out: the state file could not be read
constexpr int kSqpStateWriteFailed = -2;  // out: the state could not be written; no state is
                                          //      left for a later call
constexpr int kSqpOutOfMemory = -3;       // out: a work array could not be allocated

// Arguments, (in)/(out):
//   n (in)                  variables
//   x (in/out)              in: the point whose values are given; out: the next point
//   F (in)                  objective at x
//   dF (in)                 gradient of F at x (n), read when gradients were asked for and at
//                           the first call
//   M, E (in)               constraints and the leading equalities among them
//   G (in)                  -G_i at x (M)
//   dG (in)                 -grad G_i at x: M x n, column-major with leading dimension M, row i
//                           the gradient of constraint i
//   lambda (out)            multipliers of the M constraints
//   maximumIterations (in)  accepted steps after which the engine ends
//   tolerance (in)          convergence tolerance on the measure |grad F.d| + sum |lambda_i G_i|
//   status (in/out)         in: kSqpStart for a new subproblem, anything else to continue;
//                           out: one of the statuses above
//   stateFile (in)          path of the state file
//   fileFailure (out)       why the state file could not be read or written, for the two
//                           statuses that say so
void sqpStep(const int& n,
             double* x,
             const double& F,
             const double* dF,
             const int& M,
             const int& E,
             const double* G,
             const double* dG,
             double* lambda,
             const int& maximumIterations,
             const double& tolerance,
             int& status,
             const char* stateFile,
             std::string& fileFailure);

}  // namespace varno

#endif
