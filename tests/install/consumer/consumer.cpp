#include <cstring>

#include "framework/varno_status.h"
#include "problem/OptOptimizationProblem.h"

int main() {
    OptOptimizationProblem* problem = createOptimizationProblem(1, 0);
    const int code = problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0));
    delete problem;
    if (code != kStatusOk) return code;
    // The status functions are reachable from the installed library.
    if (std::strcmp(varnoStatusMessage(kStatusTimeLimit), "Time limit exceeded") != 0) return 1;
    return varnoStatusIsRegularEnd(kStatusTimeLimit) == 1 ? 0 : 1;
}
