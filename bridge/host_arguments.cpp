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

void requireProcedure(const HostKernel& kernel, HostObject args, int k) {
    if (!kernel.isProcedure(hostArgument(args, k)))
        kernel.raiseFormatted("args[%d] must be a PROC", k);
}

HostObject requireRtable(const HostKernel& kernel, HostObject args, int k) {
    HostObject rtable = hostArgument(args, k);
    if (!kernel.isRtable(rtable)) kernel.raiseFormatted("args[%d] must be a rtable", k);
    return rtable;
}

// An rtable whose elements the bridge reads or writes as doubles: anything else would be
// misread or overwritten.
double* requireFloatRtable(const HostKernel& kernel,
                           HostObject args,
                           int k,
                           HostObject* rtableOut = nullptr) {
    HostObject rtable = requireRtable(kernel, args, k);
    if (kernel.rtableDataType(rtable) != kHostFloat64DataType)
        kernel.raiseError(kMessageIncorrectDataType);
    if (rtableOut) *rtableOut = rtable;
    return static_cast<double*>(kernel.rtableData(rtable));
}

}  // namespace

std::int32_t requireIntegerArgument(const HostKernel& kernel, HostObject args, int k) {
    HostObject value = hostArgument(args, k);
    if (!kernel.isInteger(value)) kernel.raiseFormatted("args[%d] must be an integer", k);
    return kernel.toInteger32(value);
}

HostSettings checkHostArguments(const HostKernel& kernel,
                                HostObject args,
                                BridgeState& record,
                                bool readStoppingStepwidth) {
    HostSettings s;
    s.n = requireIntegerArgument(kernel, args, 1);
    requireProcedure(kernel, args, 2);
    s.m0 = requireIntegerArgument(kernel, args, 3);
    requireProcedure(kernel, args, 4);
    s.lower = requireFloatRtable(kernel, args, 5);
    s.upper = requireFloatRtable(kernel, args, 6);
    s.timeLimit = requireIntegerArgument(kernel, args, 7);
    s.maximumNumberOfIterations = requireIntegerArgument(kernel, args, 8);
    requireIntegerArgument(kernel, args, 9);  // the mode, already acted on

    record.point = requireFloatRtable(kernel, args, 10, &record.pointRtable);
    record.constraintValues = requireFloatRtable(kernel, args, 11, &record.constraintRtable);

    record.workVectorRtable = requireRtable(kernel, args, 12);
    record.workVector = static_cast<std::int64_t*>(kernel.rtableData(record.workVectorRtable));
    record.workVector[kWorkVariables] = s.n;
    record.workVector[kWorkConstraintValues] = s.m0;

    // args[13] is not used at all: its data is never needed.
    s.bestPoint = requireFloatRtable(kernel, args, 14);
    s.bestConstraints = requireFloatRtable(kernel, args, 15);
    s.populationSize = requireIntegerArgument(kernel, args, 16);
    requireIntegerArgument(kernel, args, 17);  // tested, not used

    record.resultPoint = requireFloatRtable(kernel, args, 18, &record.resultPointRtable);
    record.resultConstraints =
        requireFloatRtable(kernel, args, 19, &record.resultConstraintsRtable);
    record.resultObjective = requireFloatRtable(kernel, args, 20, &record.resultObjectiveRtable);
    s.resultName = hostArgument(args, 21);

    s.q = requireIntegerArgument(kernel, args, 22);
    record.workVector[kWorkEqualities] = s.q;
    // The problem gets m0 + q constraints and every equality writes two responses: a q that
    // does not count the zero kinds would make the callers write past the responses.
    int equalities = 0;
    for (int i = 0; i < s.m0; ++i)
        if (record.workVector[kWorkFirstKind + i] == 0) ++equalities;
    if (equalities != s.q) kernel.raiseFormatted("args[%d] must be the number of equalities", 22);

    if (readStoppingStepwidth) s.stoppingStepwidth = kernel.toFloat64(hostArgument(args, 23));

    record.objectiveKernel = kernel.getTable();
    record.constraintKernel = kernel.getTable();
    record.objectiveProc = hostArgument(args, 2);
    record.constraintProc = hostArgument(args, 4);
    return s;
}

}  // namespace varno
