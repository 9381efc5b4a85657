// Every public header, included by the path a client uses: each must be installed there and
// compile on its own includes. framework/varno_export.h is the export macro's former path.
#include <cstring>

#include "base/varno_export.h"
#include "base/varno_status.h"
#include "framework/OptBaseMethod.h"
#include "framework/OptMethodBatch.h"
#include "framework/OptMethodCaller.h"
#include "framework/OptMethodParallelCaller.h"
#include "framework/OptMultiStart.h"
#include "framework/varno_export.h"
#include "framework/varno_feasibility.h"
#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/arm/OptMethodARM.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "methods/mip/OptMethodMIP.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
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
