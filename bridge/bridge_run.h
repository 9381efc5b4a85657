#ifndef VARNO_BRIDGE_BRIDGE_RUN_H
#define VARNO_BRIDGE_BRIDGE_RUN_H

#include "bridge/BridgeState.h"
#include "bridge/host_arguments.h"
#include "bridge/host_callers.h"
#include "bridge/host_kernel.h"
#include "framework/OptBaseMethod.h"
#include "problem/OptOptimizationProblem.h"

namespace varno {

// Creates an entry point's method on `caller` and `problem` and sets its parameters from the
// host settings; null when it cannot be allocated.
using MethodSetUp = OptBaseMethod* (*)(OptMethodCaller* caller,
                                       OptOptimizationProblem* problem,
                                       const HostSettings& settings);

// What distinguishes the two entry points.
struct EntryPoint {
    BridgeState& (*state)();
    BridgeCalls& (*calls)();
    MethodSetUp setUpMethod;
    bool readsStoppingStepwidth;  // args[23]
};

// One call of an entry point, from the mode test to the host integer 0 it returns. The
// callers are the entry point's ordinary and hardware-float evaluation callers.
HostObject runEntryPoint(const void* kernelTable,
                         HostObject args,
                         const EntryPoint& entry,
                         HostCaller& ordinaryCaller,
                         HostCaller& hardwareFloatCaller);

}  // namespace varno

#endif
