#ifndef VARNO_BRIDGE_HOST_CALLERS_H
#define VARNO_BRIDGE_HOST_CALLERS_H

#include "bridge/BridgeState.h"
#include "framework/OptMethodBatch.h"
#include "framework/OptMethodCaller.h"

namespace varno {

// What the four callers share: evaluate() hands every design of the batch to the class's
// evaluateDesign, and no derivatives are ever supplied. The callers hold no fields; all they
// need is in their entry point's BridgeState.
class HostCaller : public OptMethodCaller {
   public:
    // Evaluates every design; always 0, the bridge never stops a run.
    int evaluate(OptMethodBatch* batch) override;
    // 1: the host procedures give no derivatives.
    int evaluateGradients(OptMethodBatch* batch) override;
    // Copies design `design` into the host's point rtable, calls the objective and (when there
    // are constraint values) the constraint procedure, and writes response 0, each constraint
    // value and, after an equality's value, its negation. With `final` set it also writes the
    // objective, the point and the constraint values into the host's result arrays.
    virtual void evaluateDesign(OptMethodBatch* batch, const int& design, const bool& final) = 0;
};

// How a design reaches the host procedures.
enum class HostEvaluation { kOrdinary, kHardwareFloat };

// The per-design routine of all four callers, on the record of the call that `caller` serves:
// the entry point's record, given back to that call first when it holds another call's.
void evaluateHostDesign(BridgeState& state,
                        const BridgeCalls& calls,
                        const OptMethodCaller* caller,
                        HostEvaluation mode,
                        OptMethodBatch* batch,
                        int design,
                        bool final);

}  // namespace varno

// hw_oneExperimentWrap's callers: ordinary and hardware-float evaluation.
class Test1 : public varno::HostCaller {
   public:
    void evaluateDesign(OptMethodBatch* batch, const int& design, const bool& final) override;
};
class Test1_evalhf : public varno::HostCaller {
   public:
    void evaluateDesign(OptMethodBatch* batch, const int& design, const bool& final) override;
};

// hw_EGOWrap's callers: ordinary and hardware-float evaluation.
class Test2 : public varno::HostCaller {
   public:
    void evaluateDesign(OptMethodBatch* batch, const int& design, const bool& final) override;
};
class Test2_evalhf : public varno::HostCaller {
   public:
    void evaluateDesign(OptMethodBatch* batch, const int& design, const bool& final) override;
};

#endif
