#include "bridge/bridge_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

constexpr const char* kMessageOutOfMemory = "out of memory";
constexpr const char* kMessageTooManyCalls = "too many unfinished calls";

// Texts for the problem's own check codes, which the methods return without a log line.
const char* problemCheckMessage(int status) {
    switch (status) {
        case 4:  // no variables
            return "Invalid number of variables";
        case 11:  // a lower bound not below its upper bound
            return "Invalid variable bounds";
        case 12:  // a start value outside the bounds (the midpoint of an infinite range)
            return "Invalid variable start value";
        default:
            return "Invalid problem definition";
    }
}

void destroyCall(const BridgeCall& call) {
    delete call.method;
    delete call.problem;
}

// Destroys and forgets the open calls whose frame lies at or below `frame`, or strictly
// below it when `inclusive` is false. The stack grows downward: a call made from inside an
// evaluation of another has a lower frame, so a call at or below the current frame cannot be
// running any longer, while one above it may be the call we run inside of.
void releaseOpenCalls(BridgeState& state, const void* frame, bool inclusive) {
    int kept = 0;
    for (int i = 0; i < state.numberOfOpenCalls; ++i) {
        const BridgeCall& call = state.openCalls[i];
        const bool finished = inclusive ? call.frame <= frame : call.frame < frame;
        if (finished)
            destroyCall(call);
        else
            state.openCalls[kept++] = call;
    }
    state.numberOfOpenCalls = kept;
}

void forgetOpenCall(BridgeState& state, const void* frame) {
    int kept = 0;
    for (int i = 0; i < state.numberOfOpenCalls; ++i)
        if (state.openCalls[i].frame != frame) state.openCalls[kept++] = state.openCalls[i];
    state.numberOfOpenCalls = kept;
}

// The method's check with its log caught in memory, so that a failure can be raised with the
// method's own message. Returns the status; on failure the message is in state.errorMessage.
int checkMethod(BridgeState& state, OptBaseMethod* method) {
    char* text = nullptr;
    std::size_t length = 0;
    FILE* log = open_memstream(&text, &length);
    method->setLogFile(log);
    const int status = method->check();
    method->setLogFile(nullptr);
    if (log) std::fclose(log);

    if (status != 0) {
        // The last line is the failure, "TAG: message"; a problem code writes none.
        const char* message = problemCheckMessage(status);
        if (text && length > 0) {
            while (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
            char* line = std::strrchr(text, '\n');
            line = line ? line + 1 : text;
            char* separator = std::strstr(line, ": ");
            if (separator) message = separator + 2;
        }
        std::snprintf(state.errorMessage, sizeof state.errorMessage, "%s", message);
    }
    std::free(text);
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
    const HostSettings s = checkHostArguments(kernel, args, state, entry.readsStoppingStepwidth);
    if (state.numberOfOpenCalls == BridgeState::kMaxOpenCalls)
        kernel.raiseError(kMessageTooManyCalls);

    OptOptimizationProblem* problem = buildProblem(s);
    if (!problem) kernel.raiseError(kMessageOutOfMemory);
    OptBaseMethod* method = entry.setUpMethod(&caller, problem, s);
    if (!method) {
        delete problem;
        kernel.raiseError(kMessageOutOfMemory);
    }
    state.numberOfResponses = 1 + s.m0 + s.q;
    // A host error inside an evaluation leaves this call without its clean-up; the record lets
    // a later call release the two objects.
    state.openCalls[state.numberOfOpenCalls++] = BridgeCall{frame, method, problem};

    // A method that fails its check has no result to read: report why instead.
    if (checkMethod(state, method) != 0) {
        forgetOpenCall(state, frame);
        delete method;
        delete problem;
        kernel.raiseError(state.errorMessage);
    }
    method->run();

    // The result batch holds the best design; its responses are stale, so evaluate it again,
    // which also writes args[18], args[19] and args[20].
    caller.evaluateDesign(method->getResult(), 0, true);
    kernel.assignName(s.resultName, kernel.toHostFloat(state.resultObjective[0]));
    for (int i = 0; i < s.m0; ++i) s.bestConstraints[i] = state.resultConstraints[i];
    for (int i = 0; i < s.n; ++i) s.bestPoint[i] = state.resultPoint[i];

    forgetOpenCall(state, frame);
    delete method;
    delete problem;
    // Calls made from inside this one that a host error ended are over now as well.
    releaseOpenCalls(state, frame, false);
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
    BridgeState& state = entry.state();
    // Objects of earlier calls of this entry point that a host error cut short.
    releaseOpenCalls(state, frame, true);

    const int mode = requireIntegerArgument(kernel, args, 9, state);
    if (mode == kModeHardwareFloat)
        setUpAndRun(kernel, args, entry, hardwareFloatCaller, frame);
    else if (mode == kModeOrdinary)
        setUpAndRun(kernel, args, entry, ordinaryCaller, frame);
    return kernel.toHostInteger(0);
}

}  // namespace varno
