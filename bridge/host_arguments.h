#ifndef VARNO_BRIDGE_HOST_ARGUMENTS_H
#define VARNO_BRIDGE_HOST_ARGUMENTS_H

#include "bridge/BridgeState.h"
#include "bridge/host_kernel.h"

namespace varno {

// The settings of one call, read from the host arguments.
struct HostSettings {
    int n = 0;                          // args[1], number of variables
    int m0 = 0;                         // args[3], number of constraint values
    int q = 0;                          // args[22], number of equalities among them
    const double* lower = nullptr;      // args[5]
    const double* upper = nullptr;      // args[6]
    int timeLimit = 0;                  // args[7], seconds; 0 or less: none
    int maximumNumberOfIterations = 0;  // args[8]
    double* bestPoint = nullptr;        // args[14]
    double* bestConstraints = nullptr;  // args[15]
    int populationSize = 0;             // args[16]
    HostObject resultName = nullptr;    // args[21]
    double stoppingStepwidth = 0.0;     // args[23], read only when asked for
};

// Checks the host arguments in their fixed order and fills `record` and the settings. The first
// failing test raises its host error (which does not return); nothing is created in the library
// here. `readStoppingStepwidth` reads args[23] as well.
HostSettings checkHostArguments(const HostKernel& kernel,
                                HostObject args,
                                BridgeState& record,
                                bool readStoppingStepwidth);

// Raises "args[k] must be an integer" unless args[k] is one; returns its value.
std::int32_t requireIntegerArgument(const HostKernel& kernel, HostObject args, int k);

}  // namespace varno

#endif
