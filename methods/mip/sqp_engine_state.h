#ifndef VARNO_METHODS_MIP_SQP_ENGINE_STATE_H
#define VARNO_METHODS_MIP_SQP_ENGINE_STATE_H

#include <cstddef>
#include <string>
#include <vector>

// Everything the mixed-integer SQP engine keeps between two of its reverse-communication
// calls. The engine holds no state in memory between calls: it writes this record to the file
// .SQPSTAT at the end of every call and reads it back at the start of the next.
namespace varno {

struct SqpEngineState {
    int n = 0;  // variables
    int M = 0;  // constraints
    int E = 0;  // equality constraints, the first E of the M

    std::vector<double> constraintValues;            // M: G_i at the current point (holds: >= 0)
    std::vector<double> jacobian;                    // N1 x M, column i = gradient of G_i
    std::vector<double> hessian;                     // N1 x N1 quasi-Newton matrix, last row/col 0
    std::vector<double> gradient;                    // N1: -grad F / objectiveScaling
    std::vector<double> work;                        // W: 1..N1 step d and relaxation xi
    std::vector<double> lambda;                      // M multipliers
    std::vector<double> lagrangianGradient;          // n
    std::vector<double> penaltyWeights;              // M: merit weights mu_i
    std::vector<double> previousLagrangianGradient;  // n
    std::vector<double> currentPoint;                // n: the accepted iterate
    double objective = 0.0;                          // F at the accepted iterate
    int iteration = 1;                               // accepted iterations + 1
    int lineSearchSteps = 0;                         // trial steps of the current line search
    int phase = 0;                                   // 0 compute a direction, 1 line search
    double descent = 0.0;                            // D, merit derivative along the step
    double meritAtPoint = 0.0;                       // merit function at currentPoint
    double objectiveScaling = 0.0;                   // |F0| + 0.001, fixed for the subproblem

    // Sizes every array for the dimensions (n, M, E), all entries zero; the hessian is the
    // identity in its leading n x n block.
    void reset(int variables, int constraints, int equalities);
};

// N1 = n + 1 (the step plus the relaxation variable) and the length of the work array.
inline int sqpColumns(int n) { return n + 1; }
inline int sqpWorkLength(int n, int M) {
    const int n1 = n + 1;
    return M + 4 * n1 > 7 * n1 ? M + 4 * n1 : 7 * n1;
}

// Bytes of the state file for the given dimensions.
std::size_t sqpStateFileSize(int n, int M);

// Writes the state to fileName: into a new file beside it that is renamed over the old one,
// so that a crash leaves either the previous complete state or the new one. False when the
// file cannot be created or written (the message goes to standard error, the reason into
// *reason when given); the previous state is then removed, so that no later call can take it
// for this one. Throws std::bad_alloc when the file's image cannot be allocated.
bool writeSqpState(const SqpEngineState& state,
                   const char* fileName,
                   std::string* reason = nullptr);

// Reads the state from fileName into state. The file is untrusted: it must hold exactly the
// dimensions (n, M, E) the caller expects, have exactly the length those dimensions give, and
// carry a phase, an iteration and a step count in their ranges, and only finite numbers. False
// on any mismatch or read failure (the message goes to standard error, the reason into *reason
// when given); state is then unspecified. Throws std::bad_alloc when memory runs out.
bool readSqpState(SqpEngineState& state,
                  const char* fileName,
                  int n,
                  int M,
                  int E,
                  std::string* reason = nullptr);

}  // namespace varno

#endif
