#include "bridge/host_callers.h"

#include "bridge/host_kernel.h"

namespace varno {

int HostCaller::evaluate(OptMethodBatch* batch) {
    const int count = batch->getNumberOfDesigns();
    for (int design = 0; design < count; ++design) evaluateDesign(batch, design, false);
    return 0;
}

int HostCaller::evaluateGradients(OptMethodBatch*) { return 1; }

namespace {

// Hardware-float calls take their arguments from slot 1 on; slot 0 stays empty.
constexpr int kHfSlots = 3;

double callObjective(const BridgeState& state, HostEvaluation mode) {
    const HostKernel kernel(state.objectiveKernel);
    if (mode == HostEvaluation::kOrdinary)
        return kernel.toFloat64(kernel.evalProc1(state.objectiveProc, state.pointRtable));
    HostHfSlot slots[kHfSlots] = {};
    kernel.rtableToHfArgument(state.pointRtable, &slots[1]);
    return kernel.evalhfProc(state.objectiveProc, 1, slots);
}

// The constraint procedure fills the constraint rtable; what it returns means nothing.
void callConstraints(const BridgeState& state, HostEvaluation mode) {
    const HostKernel kernel(state.constraintKernel);
    if (mode == HostEvaluation::kOrdinary) {
        kernel.evalProc2(state.constraintProc, state.pointRtable, state.constraintRtable);
        return;
    }
    HostHfSlot slots[kHfSlots] = {};
    kernel.rtableToHfArgument(state.pointRtable, &slots[1]);
    kernel.rtableToHfArgument(state.constraintRtable, &slots[2]);
    kernel.evalhfProc(state.constraintProc, 2, slots);
}

void setResponse(OptMethodBatch* batch, int response, int design, double value) {
    *batch->responseValue(response, design) = value;
    *batch->responseStatus(response, design) = 0;
}

// A call made from inside an evaluation installs its own record and gives the enclosing
// call's back when it ends. A host error that ends it skips that; when the host procedure
// catches the error, the enclosing call evaluates on, and takes its record from its entry
// among the open calls (the latest one of its caller: an earlier entry of the same caller
// address is a call that ended at the same stack depth before it). A record of no open call is
// used as it is.
void reinstateRecord(BridgeState& state, const BridgeCalls& calls, const OptMethodCaller* caller) {
    if (state.owner == caller) return;
    for (int i = calls.count - 1; i >= 0; --i) {
        if (calls.open[i].caller == caller) {
            state = calls.open[i].record;
            return;
        }
    }
}

}  // namespace

void evaluateHostDesign(BridgeState& state,
                        const BridgeCalls& calls,
                        const OptMethodCaller* caller,
                        HostEvaluation mode,
                        OptMethodBatch* batch,
                        int design,
                        bool final) {
    reinstateRecord(state, calls, caller);
    const int n = static_cast<int>(state.workVector[0]);
    const int m0 = static_cast<int>(state.workVector[1]);
    // Every variable of the bridge's problems is real.
    for (int i = 0; i < n; ++i) state.point[i] = *batch->doubleValue(i, design);

    const double objective = callObjective(state, mode);
    setResponse(batch, 0, design, objective);

    if (m0 > 0) {
        callConstraints(state, mode);
        int r = 1;
        for (int i = 0; i < m0 && r < state.numberOfResponses; ++i) {
            const double c = state.constraintValues[i];
            setResponse(batch, r++, design, c);
            // An equality is kept from both sides: c <= 0 and -c <= 0.
            const bool equality = state.workVector[3 + i] == 0;
            if (equality && r < state.numberOfResponses) setResponse(batch, r++, design, -c);
        }
    }

    if (final) {
        state.resultObjective[0] = objective;
        for (int i = 0; i < n; ++i) state.resultPoint[i] = state.point[i];
        for (int i = 0; i < m0; ++i) state.resultConstraints[i] = state.constraintValues[i];
    }
}

}  // namespace varno

using varno::evaluateHostDesign;
using varno::HostEvaluation;

void Test1::evaluateDesign(OptMethodBatch* batch, const int& design, const bool& final) {
    evaluateHostDesign(oneExperimentState(), oneExperimentCalls(), this, HostEvaluation::kOrdinary,
                       batch, design, final);
}

void Test1_evalhf::evaluateDesign(OptMethodBatch* batch, const int& design, const bool& final) {
    evaluateHostDesign(oneExperimentState(), oneExperimentCalls(), this,
                       HostEvaluation::kHardwareFloat, batch, design, final);
}

void Test2::evaluateDesign(OptMethodBatch* batch, const int& design, const bool& final) {
    evaluateHostDesign(egoState(), egoCalls(), this, HostEvaluation::kOrdinary, batch, design,
                       final);
}

void Test2_evalhf::evaluateDesign(OptMethodBatch* batch, const int& design, const bool& final) {
    evaluateHostDesign(egoState(), egoCalls(), this, HostEvaluation::kHardwareFloat, batch, design,
                       final);
}
