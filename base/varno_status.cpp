/*
 * Maps the library's numeric status codes to fixed texts and to a flag telling whether a run that
 * returned the code ended regularly. Both exported functions pass their argument to one file-local
 * lookup over a constant table and then read one field of the row found, so a code's text and its
 * classification cannot come from different places. A code without a row is an ordinary case: it
 * gets a fallback text and counts as not regular. Nothing here is modified after compilation, so
 * calls need no set-up, order or locking.
 */
#include "base/varno_status.h"

namespace {

// One row of the table. The rows are brace-initialised by position, so the order of these fields
// has to match the column order in kStatusTable.
struct StatusEntry {
    // The search key. The lookup stops at the first match, so a second row with the same code
    // would never be reached.
    int code;
    // Points to a string literal, which lives as long as the library stays loaded; callers get
    // this pointer itself and must not free it. Texts are not unique: 18 and 25 both read "Invalid
    // population size", so a message cannot be turned back into its code.
    const char* message;
    // True just for the ways a run may properly finish. False does not by itself mean an error,
    // because the row of kStatusOk has false too.
    bool regularEnd;
};

// Names for the last column, so that a row reads without looking up what a bare true or false
// means there.
constexpr bool kRegularEnd = true;
// Read it as "not a regular end of a run": besides real failures it also marks kStatusOk and
// kStatusInterrupted.
constexpr bool kFailure = false;

// Kept outside the table, so that no code is tied to it and a failed lookup remains
// distinguishable from a row that was found.
constexpr const char* kMessageUnknownStatus = "Unknown status";

// Every code once, in code order. The messages of the methods' own codes are the texts their
// setters, checks and runs log; the methods read them from here.
constexpr StatusEntry kStatusTable[] = {
    {kStatusOk, "Success", kFailure},
    {kStatusInvalidConstraintTolerance, "Invalid constraint tolerance", kFailure},
    {kStatusIndexOutOfRange, "Invalid variable index", kFailure},
    {kStatusNoVariables, "Invalid number of variables", kFailure},
    {kStatusNoVariable, "Missing variable", kFailure},
    {kStatusForeignVariable, "Variable of another library", kFailure},
    {kStatusNoConstraint, "Missing constraint", kFailure},
    {kStatusForeignConstraint, "Constraint of another library", kFailure},
    {kStatusInvalidCaller, "Invalid method caller", kFailure},
    {kStatusInvalidProblem, "Invalid problem definition", kFailure},
    {kStatusVariableBounds, "Invalid variable bounds", kFailure},
    {kStatusVariableStart, "Invalid variable start value", kFailure},
    {kStatusVariableStep, "Invalid variable step", kFailure},
    {kStatusVariableEmpty, "Empty list of variable values", kFailure},
    {kStatusVariableRepeat, "Repeated variable value", kFailure},
    {kStatusInterrupted, "Interrupted", kFailure},
    {kStatusTimeLimit, "Time limit exceeded", kRegularEnd},

    {kStatusDeInvalidPopulationSize, "Invalid population size", kFailure},
    {kStatusDeInvalidWeightingFactor, "Invalid weighting factor", kFailure},
    {kStatusDeInvalidCrossoverProbability, "Invalid crossover probability", kFailure},
    {kStatusDeInvalidStoppingStepwidth, "Invalid stopping stepwidth", kFailure},
    {kStatusDeInvalidMaximumIterations, "Invalid maximum number of iterations", kFailure},
    {kStatusDeMaximumIterations, "Maximum number of iterations reached", kRegularEnd},
    // Logged with the threshold: "Stepwidth < 0.0001, convergence".
    {kStatusDeConverged, "Stepwidth below the stopping stepwidth, convergence", kRegularEnd},

    {kStatusSaInvalidPopulationSize, "Invalid population size", kFailure},
    {kStatusSaInvalidNumberOfParents, "Invalid number of parents", kFailure},
    {kStatusSaInvalidSexuality, "Invalid sexuality", kFailure},
    {kStatusSaInvalidStrategy, "Invalid strategy", kFailure},
    {kStatusSaInvalidInitialStepwidth, "Invalid initial stepwidth", kFailure},
    {kStatusSaInvalidStoppingStepwidth, "Invalid average stopping stepwidth", kFailure},
    {kStatusSaInvalidMutationFactor, "Invalid stepwidth mutation factor", kFailure},
    {kStatusSaInvalidMaximumIterations, "Invalid maximum number of iterations", kFailure},
    {kStatusSaMaximumIterations, "Maximum number of iterations reached", kRegularEnd},
    {kStatusSaConverged, "Stepwidth below the stopping stepwidth, convergence", kRegularEnd},

    {kStatusInvalidInitialTemperature, "Invalid initial temperature", kFailure},
    {kStatusInvalidAnnealingFactor, "Invalid annealing factor", kFailure},
    {kStatusInvalidStepwidthAdjustmentFactor, "Invalid stepwidth adjustment factor", kFailure},
    {kStatusInvalidNumberOfCycles, "Invalid number of cycles", kFailure},
    {kStatusInvalidAverageStoppingStepwidth, "Invalid average stopping stepwidth", kFailure},
    {kStatusInvalidMaximumOfEvaluations, "Invalid maximum of evaluations", kFailure},
    {kStatusAnnealingMaximumOfEvaluations, "Maximum number of evaluations reached", kRegularEnd},
    {kStatusInvalidIterationsAtConstantTemperature,
     "Invalid number of iterations at constant temperature", kFailure},
    {kStatusAnnealingConverged, "Average stopping stepwidth reached", kRegularEnd},

    {kStatusNlpqlGradientMethod, "Invalid gradient method", kFailure},
    {kStatusNlpqlParallel, "Invalid number parallel calculations for line search", kFailure},
    {kStatusNlpqlAccuracy, "Invalid accuracy", kFailure},
    {kStatusNlpqlLineSearches, "Invalid maximum number of line searches", kFailure},
    {kStatusNlpqlIterations, "Invalid maximum number of iterations", kFailure},
    {kStatusNlpqlDelta, "Invalid delta", kFailure},
    // Logged as "Invalid variable type for variable %d" or "... range for variable %d".
    {kStatusNlpqlVariable, "Invalid variable type or range", kFailure},
    {kStatusNlpqlConverged, "Optimality conditions satisfied", kRegularEnd},
    {kStatusNlpqlIterationLimit, "Maximum number of iterations reached", kRegularEnd},
    {kStatusNlpqlUphill, "Uphill search direction", kFailure},
    {kStatusNlpqlHessianUnderflow, "Underflow for the Hessian of the Lagrangian", kFailure},
    {kStatusNlpqlLineSearch, "The line search could not be terminated successfully", kFailure},
    {kStatusNlpqlWorkArray, "Length of a working array is too short", kFailure},
    {kStatusNlpqlDimensions, "False dimensions", kFailure},
    {kStatusNlpqlInfeasibleStop,
     "The search direction is close to zero, but the current iterate is still infeasible",
     kFailure},
    {kStatusNlpqlStartOutside, "The starting point violates a lower or upper bound", kFailure},
    {kStatusNlpqlWrongInput, "Wrong input parameter", kFailure},
    {kStatusNlpqlQpInternal, "Internal inconsistency of the quadratic subproblem", kFailure},
    {kStatusNlpqlInconsistent, "Inconsistent constraint", kFailure},

    {kStatusArmMaximumIterations, "Invalid maximum number of iterations", kFailure},
    {kStatusArmMinimumImprovement, "Invalid minimum improvement", kFailure},
    {kStatusArmImprovementSpan, "Invalid number of iterations for minimum improvement check",
     kFailure},
    {kStatusArmBatchSize, "Invalid batch size", kFailure},
    {kStatusArmModelOrder, "Invalid model order", kFailure},
    {kStatusArmContraction, "Invalid contraction", kFailure},
    {kStatusArmOscillation, "Invalid oscillation", kFailure},
    {kStatusArmPanning, "Invalid panning", kFailure},
    // Logged with the variable: "Invalid window for variable 2".
    {kStatusArmWindow, "Invalid window for variable", kFailure},
    {kStatusArmIterationLimit, "Maximum number of iterations reached", kRegularEnd},
    {kStatusArmInsufficientImprovement,
     "Insufficient improvement in specified number of iterations", kRegularEnd},

    {kMipInvalidIterations, "Invalid maximum number of iterations", kFailure},
    {kMipInvalidTolerance, "Invalid tolerance", kFailure},
    {kMipInvalidSqpIterations, "Invalid maximum number of iterations of the SQP algorithm",
     kFailure},
    {kMipInvalidGradientMethod, "Invalid gradient method", kFailure},
    {kMipInvalidMachinePrecision, "Invalid machine precision", kFailure},
    {kMipEnded, "Ended", kRegularEnd},
    {kMipMemory, "Memory allocation failure", kFailure},
    // Logged as the solver's own message.
    {kMipSolverError, "Solver error", kFailure},
    // Logged with the solver's number: "Internal solver error 10010".
    {kMipInternalError, "Internal solver error", kFailure},
    {kStatusMemoryAllocationFailure, "Memory allocation failure", kFailure},
    {kStatusNlpqlStartFailed, "Evaluation of the starting point failed", kFailure},
    {kStatusNlpqlStartDerivatives, "Derivatives at the starting point could not be calculated",
     kFailure},
    // Logged with the folder and the system's reason.
    {kMipUnusableWorkingDirectory, "Unusable working directory", kFailure},
    // Logged as the failed operation with its file.
    {kMipFileOperationFailed, "File operation failed", kFailure},
};

// Searches by comparing codes instead of using the code as an index, because the unused codes
// leave gaps: code 2 is at index 1, and after the second gap code 50 is at index 48. The result
// points into the static table, so it stays valid after the return.
const StatusEntry* findStatus(int code) {
    // The reference is essential: with a copy as loop variable, the address returned below would
    // be that of a local that is gone once the function returns.
    for (const StatusEntry& entry : kStatusTable)
        if (entry.code == code) return &entry;
    // Reached for the gaps 1 and 49, for negative values and for anything above 88. Callers have
    // to test for null before reading a field.
    return nullptr;
}

}  // namespace

// Gets its C linkage and its export from the declaration in the header. The signature here must
// stay identical to that one; with another parameter type this would become a separate C++
// overload, and the exported name would be left without a definition.
const char* varnoStatusMessage(int code) {
    const StatusEntry* entry = findStatus(code);
    // The null test picks the fallback, so code 17 gives "Time limit exceeded" while code 49 gives
    // "Unknown status".
    return entry != nullptr ? entry->message : kMessageUnknownStatus;
}

// Answers for the code alone, without knowing whether it came from a run: a setter's code such as
// 19 simply gives 0.
int varnoStatusIsRegularEnd(int code) {
    const StatusEntry* entry = findStatus(code);
    // The && is evaluated before the ?:, and its left side guards the field access when no row was
    // found. Code 24 gives 1, code 16 gives 0 from its row, and code 1 gives 0 because it has
    // none.
    return entry != nullptr && entry->regularEnd ? 1 : 0;
}
