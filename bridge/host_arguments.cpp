#include "bridge/host_arguments.h"

#include <cstdio>

namespace varno {

namespace {

constexpr const char* kMessageIncorrectDataType = "rtable has incorrect data type";

// Work vector cells the bridge writes; the constraint kinds follow them.
constexpr int kWorkVariables = 0;
constexpr int kWorkConstraintValues = 1;
constexpr int kWorkEqualities = 2;
constexpr int kWorkFirstKind = 3;

// The message buffer lives in the entry point's state: the kernel may read it after the
// raising frame is gone.
[[noreturn]] void raiseArgumentError(const HostKernel& kernel,
                                     BridgeState& state,
                                     const char* format,
                                     int k) {
    std::snprintf(state.errorMessage, sizeof state.errorMessage, format, k);
    kernel.raiseError(state.errorMessage);
}

void requireProcedure(const HostKernel& kernel, HostObject args, int k, BridgeState& state) {
    if (!kernel.isProcedure(hostArgument(args, k)))
        raiseArgumentError(kernel, state, "args[%d] must be a PROC", k);
}

HostObject requireRtable(const HostKernel& kernel, HostObject args, int k, BridgeState& state) {
    HostObject rtable = hostArgument(args, k);
    if (!kernel.isRtable(rtable)) raiseArgumentError(kernel, state, "args[%d] must be a rtable", k);
    return rtable;
}

// An rtable whose elements the bridge reads or writes as doubles: anything else would be
// misread or overwritten.
double* requireFloatRtable(const HostKernel& kernel,
                           HostObject args,
                           int k,
                           BridgeState& state,
                           HostObject* rtableOut = nullptr) {
    HostObject rtable = requireRtable(kernel, args, k, state);
    if (kernel.rtableDataType(rtable) != kHostFloat64DataType)
        kernel.raiseError(kMessageIncorrectDataType);
    if (rtableOut) *rtableOut = rtable;
    return static_cast<double*>(kernel.rtableData(rtable));
}

}  // namespace

std::int32_t requireIntegerArgument(const HostKernel& kernel,
                                    HostObject args,
                                    int k,
                                    BridgeState& state) {
    HostObject value = hostArgument(args, k);
    if (!kernel.isInteger(value))
        raiseArgumentError(kernel, state, "args[%d] must be an integer", k);
    return kernel.toInteger32(value);
}

HostSettings checkHostArguments(const HostKernel& kernel,
                                HostObject args,
                                BridgeState& state,
                                bool readStoppingStepwidth) {
    HostSettings s;
    s.n = requireIntegerArgument(kernel, args, 1, state);
    requireProcedure(kernel, args, 2, state);
    s.m0 = requireIntegerArgument(kernel, args, 3, state);
    requireProcedure(kernel, args, 4, state);
    s.lower = requireFloatRtable(kernel, args, 5, state);
    s.upper = requireFloatRtable(kernel, args, 6, state);
    s.timeLimit = requireIntegerArgument(kernel, args, 7, state);
    s.maximumNumberOfIterations = requireIntegerArgument(kernel, args, 8, state);
    requireIntegerArgument(kernel, args, 9, state);  // the mode, already acted on

    state.point = requireFloatRtable(kernel, args, 10, state, &state.pointRtable);
    state.constraintValues = requireFloatRtable(kernel, args, 11, state, &state.constraintRtable);

    state.workVectorRtable = requireRtable(kernel, args, 12, state);
    state.workVector = static_cast<std::int64_t*>(kernel.rtableData(state.workVectorRtable));
    state.workVector[kWorkVariables] = s.n;
    state.workVector[kWorkConstraintValues] = s.m0;

    // args[13] is not used at all: its data is never needed.
    s.bestPoint = requireFloatRtable(kernel, args, 14, state);
    s.bestConstraints = requireFloatRtable(kernel, args, 15, state);
    s.populationSize = requireIntegerArgument(kernel, args, 16, state);
    requireIntegerArgument(kernel, args, 17, state);  // tested, not used

    state.resultPoint = requireFloatRtable(kernel, args, 18, state, &state.resultPointRtable);
    state.resultConstraints =
        requireFloatRtable(kernel, args, 19, state, &state.resultConstraintsRtable);
    state.resultObjective =
        requireFloatRtable(kernel, args, 20, state, &state.resultObjectiveRtable);
    s.resultName = hostArgument(args, 21);

    s.q = requireIntegerArgument(kernel, args, 22, state);
    state.workVector[kWorkEqualities] = s.q;
    // The problem gets m0 + q constraints and every equality writes two responses: a q that
    // does not count the zero kinds would make the callers write past the responses.
    int equalities = 0;
    for (int i = 0; i < s.m0; ++i)
        if (state.workVector[kWorkFirstKind + i] == 0) ++equalities;
    if (equalities != s.q)
        raiseArgumentError(kernel, state, "args[%d] must be the number of equalities", 22);

    if (readStoppingStepwidth) s.stoppingStepwidth = kernel.toFloat64(hostArgument(args, 23));

    state.objectiveKernel = kernel.getTable();
    state.constraintKernel = kernel.getTable();
    state.objectiveProc = hostArgument(args, 2);
    state.constraintProc = hostArgument(args, 4);
    return s;
}

}  // namespace varno
