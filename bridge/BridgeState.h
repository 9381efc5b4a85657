#ifndef VARNO_BRIDGE_BRIDGE_STATE_H
#define VARNO_BRIDGE_BRIDGE_STATE_H

#include <cstdint>

#include "bridge/host_kernel.h"
#include "framework/OptBaseMethod.h"
#include "framework/OptMethodCaller.h"
#include "problem/OptOptimizationProblem.h"

// What one entry point's evaluation callers need, filled while the arguments are checked and
// installed once they all passed. One record per entry point, process-wide, so the two entry
// points never share state.
struct BridgeState {
    // The kernel table, once for the objective and once for the constraint calls.
    const void* objectiveKernel = nullptr;
    const void* constraintKernel = nullptr;
    varno::HostObject objectiveProc = nullptr;   // args[2]
    varno::HostObject constraintProc = nullptr;  // args[4]
    // Data of args[12]: [0] = n, [1] = m0, [2] = q, [3 + i] = kind of constraint value i
    // (0 equality, anything else inequality).
    std::int64_t* workVector = nullptr;
    double* point = nullptr;                              // data of args[10]
    varno::HostObject pointRtable = nullptr;              // args[10]
    varno::HostObject constraintRtable = nullptr;         // args[11]
    double* constraintValues = nullptr;                   // data of args[11]
    double* resultObjective = nullptr;                    // data of args[20]
    double* resultPoint = nullptr;                        // data of args[18]
    double* resultConstraints = nullptr;                  // data of args[19]
    varno::HostObject workVectorRtable = nullptr;         // args[12]
    varno::HostObject resultPointRtable = nullptr;        // args[18]
    varno::HostObject resultConstraintsRtable = nullptr;  // args[19]
    varno::HostObject resultObjectiveRtable = nullptr;    // args[20]

    // Responses the problem of the latest call has per design (1 + m0 + q); the callers never
    // write beyond them.
    int numberOfResponses = 0;
    // The evaluation caller of the call this record belongs to.
    const OptMethodCaller* owner = nullptr;
};

// A call of an entry point that created a method and a problem and has not destroyed them
// yet: either it is still running (a host procedure called the same entry point again from an
// evaluation) or a host error ended it inside an evaluation, skipping its clean-up.
struct BridgeCall {
    const void* frame;  // stack frame of the entry point's call
    OptBaseMethod* method;
    OptOptimizationProblem* problem;
    // The call's evaluation caller and its record, for the call to get the record back when a
    // call made from inside one of its evaluations ended in a host error that the host caught.
    const OptMethodCaller* caller;
    BridgeState record;
};

// The calls of one entry point that still hold a method and a problem, in the order they were
// made. Kept apart from BridgeState, which a call made from inside an evaluation saves and
// restores for the call it runs inside of.
struct BridgeCalls {
    static constexpr int kMaxOpenCalls = 32;
    BridgeCall open[kMaxOpenCalls] = {};
    int count = 0;
};

// The records of hw_oneExperimentWrap and hw_EGOWrap.
BridgeState& oneExperimentState();
BridgeState& egoState();
BridgeCalls& oneExperimentCalls();
BridgeCalls& egoCalls();

#endif
