#ifndef VARNO_METHODS_MIP_MIP_QP_SOLVER_H
#define VARNO_METHODS_MIP_MIP_QP_SOLVER_H

// The quadratic program of the mixed-integer solver, used for the SQP engine's search
// direction and for the quadratic model of the discrete variables:
//
//   minimise   1/2 d'Bd - g'd - kRelaxationReward * xi      over x = (d, xi) in R^(n+1)
//   subject to a_i'd      >= -c_i   satisfied inequality (c_i >= 0)
//              a_i'd + c_i xi >= 0  violated inequality (c_i < 0)
//              a_i'd + c_i xi  = 0  equality (the first E constraints)
//              -kStepBound <= d_k <= kStepBound,  0 <= xi <= 1
//
// The relaxation variable xi scales the violated constraints: xi = 1 asks for a step that
// fixes every linearisation, xi = 0 is always feasible, so the program always has a solution.
namespace varno {

constexpr double kRelaxationReward = 1.0e6;  // weight that drives xi to its upper bound
constexpr double kStepBound = 1.0e6;         // artificial bound on every step component

// Statuses of solveQp.
constexpr int kQpSolved = 1;        // the relaxation stays at its upper bound
constexpr int kQpNoRelaxation = 5;  // the relaxation had to drop to (nearly) 0, or dropped twice
constexpr int kQpFailed = 6;        // the core failed, or a step hit the artificial bound

// Length of the work space solveQp needs.
int qpWorkLength(int n, int M);

// Arguments, (in)/(out), with N1 = n + 1:
//   n (in)       step components (the program has n + 1 variables)
//   M, E (in)    constraints and the leading equalities among them
//   c (in)       constraint values (M)
//   A (in)       constraint gradients: N1 x M, column-major, leading dimension N1, column i =
//                a_i (component N1 is not read)
//   B (in)       N1 x N1, column-major; its leading n x n block is the (positive semidefinite)
//                curvature, row and column N1 are not read
//   g (in)       N1; g(1..n) is the linear term, g(N1) is not read (the relaxation's reward is
//                kRelaxationReward)
//   work (out)   qpWorkLength(n, M) doubles; on return work(1..M) holds the multipliers of the
//                general constraints (0 for the inactive ones)
//   status (out) kQpSolved, kQpNoRelaxation or kQpFailed
//   x (out)      N1: the step d and the relaxation xi of the last solve (also on failure)
void solveQp(const int& n,
             const int& M,
             const int& E,
             const double* c,
             const double* A,
             const double* B,
             const double* g,
             double* work,
             int& status,
             double* x);

}  // namespace varno

#endif
