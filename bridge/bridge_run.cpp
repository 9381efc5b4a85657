#include "bridge/bridge_run.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/varno_status.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"

namespace varno {

namespace {

// Evaluation modes of args[9]; any other value does nothing.
constexpr int kModeOrdinary = 0;
constexpr int kModeHardwareFloat = 1;

// Every constraint response must be at most this (within the library's tolerance): the host's
// constraint values are inequalities g <= 0, an equality contributes g and -g.
constexpr double kConstraintBound = 1e-14;

constexpr std::size_t kMessageCapacity = 256;
constexpr const char* kMessageOutOfMemory = "out of memory";
constexpr const char* kMessageTooManyCalls = "too many unfinished calls";

void destroyCall(const BridgeCall& call) {
    delete call.method;
    delete call.problem;
}

// Destroys and forgets the open calls whose frame lies at or below `frame`, or strictly
// below it when `inclusive` is false. The stack grows downward: a call made from inside an
// evaluation of another has a lower frame, so a call at or below the current frame cannot be
// running any longer, while one above it may be the call we run inside of.
void releaseOpenCalls(BridgeCalls& calls, const void* frame, bool inclusive) {
    int kept = 0;
    for (int i = 0; i < calls.count; ++i) {
        const BridgeCall& call = calls.open[i];
        const std::uintptr_t callFrame = reinterpret_cast<std::uintptr_t>(call.frame);
        const std::uintptr_t current = reinterpret_cast<std::uintptr_t>(frame);
        const bool finished = inclusive ? callFrame <= current : callFrame < current;
        if (finished)
            destroyCall(call);
        else
            calls.open[kept++] = call;
    }
    calls.count = kept;
}

void forgetOpenCall(BridgeCalls& calls, const void* frame) {
    int kept = 0;
    for (int i = 0; i < calls.count; ++i)
        if (calls.open[i].frame != frame) calls.open[kept++] = calls.open[i];
    calls.count = kept;
}

// The method's check; on failure `message` holds the status's message. A bridge problem has
// real variables with bounds only, so the codes it can fail with carry no value of their own
// in their log lines and the status's message is the whole text.
int checkMethod(OptBaseMethod* method, char* message, std::size_t capacity) {
    const int status = method->check();
    if (status != 0) std::snprintf(message, capacity, "%s", varnoStatusMessage(status));
    return status;
}

OptOptimizationProblem* buildProblem(const HostSettings& s) {
    const int numberOfConstraints = s.m0 + s.q;
    OptOptimizationProblem* problem = createOptimizationProblem(s.n, numberOfConstraints);
    if (!problem) return nullptr;
    // The statuses are left to the method's check, which reports them.
    for (int i = 0; i < s.n; ++i)
        problem->setVariable(i, createOptMethodVarDoubleLowHigh(s.lower[i], s.upper[i]));
    for (int j = 0; j < numberOfConstraints; ++j)
        problem->setConstraint(j, createOptMethodHighConstraint(kConstraintBound));
    return problem;
}

void setUpAndRun(const HostKernel& kernel,
                 HostObject args,
                 const EntryPoint& entry,
                 HostCaller& caller,
                 const void* frame) {
    BridgeState& state = entry.state();
    BridgeCalls& calls = entry.calls();
    BridgeState record;
    const HostSettings s = checkHostArguments(kernel, args, record, entry.readsStoppingStepwidth);
    if (calls.count == BridgeCalls::kMaxOpenCalls) kernel.raiseError(kMessageTooManyCalls);

    OptOptimizationProblem* problem = buildProblem(s);
    if (!problem) kernel.raiseError(kMessageOutOfMemory);
    OptBaseMethod* method = entry.setUpMethod(&caller, problem, s);
    if (!method) {
        delete problem;
        kernel.raiseError(kMessageOutOfMemory);
    }
    record.numberOfResponses = 1 + s.m0 + s.q;
    record.owner = &caller;
    // A host procedure may call this entry point from inside an evaluation of another call,
    // which needs its own record back when this call is over.
    const BridgeState enclosing = state;
    state = record;
    // A host error inside an evaluation leaves this call without its clean-up; the record lets
    // a later call release the two objects.
    calls.open[calls.count++] = BridgeCall{frame, method, problem, &caller, record};

    // Releases this call's objects before a host error, which does not return.
    auto abandon = [&]() {
        forgetOpenCall(calls, frame);
        delete method;
        delete problem;
        state = enclosing;
    };
    // A method that fails its check has no result to read: report why instead.
    char message[kMessageCapacity];
    if (checkMethod(method, message, sizeof message) != 0) {
        abandon();
        kernel.raiseFormatted("%s", message);
    }
    // A run that cannot allocate what it needs ends with its status and holds no result: the
    // call ends with a host error instead.
    const int status = method->run();
    OptMethodBatch* best = method->getResult();
    if (status == kStatusMemoryAllocationFailure || best == nullptr) {
        abandon();
        kernel.raiseError(kMessageOutOfMemory);
    }

    // The result batch holds the best design; its responses are stale, so evaluate it again,
    // which also writes args[18], args[19] and args[20].
    caller.evaluateDesign(best, 0, true);
    kernel.assignName(s.resultName, kernel.toHostFloat(record.resultObjective[0]));
    for (int i = 0; i < s.m0; ++i) s.bestConstraints[i] = record.resultConstraints[i];
    for (int i = 0; i < s.n; ++i) s.bestPoint[i] = record.resultPoint[i];

    forgetOpenCall(calls, frame);
    delete method;
    delete problem;
    // Calls made from inside this one that a host error ended are over now as well.
    releaseOpenCalls(calls, frame, false);
    state = enclosing;
}

}  // namespace

// Not inlined: its frame address identifies the call (see releaseOpenCalls).
__attribute__((noinline)) HostObject runEntryPoint(const void* kernelTable,
                                                   HostObject args,
                                                   const EntryPoint& entry,
                                                   HostCaller& ordinaryCaller,
                                                   HostCaller& hardwareFloatCaller) {
    const void* frame = __builtin_frame_address(0);
    const HostKernel kernel(kernelTable);
    // Objects of earlier calls of this entry point that a host error cut short.
    releaseOpenCalls(entry.calls(), frame, true);

    const int mode = requireIntegerArgument(kernel, args, 9);
    if (mode == kModeHardwareFloat)
        setUpAndRun(kernel, args, entry, hardwareFloatCaller, frame);
    else if (mode == kModeOrdinary)
        setUpAndRun(kernel, args, entry, ordinaryCaller, frame);
    return kernel.toHostInteger(0);
}

}  // namespace varno
