#ifndef VARNO_FRAMEWORK_BATCH_EVALUATION_H
#define VARNO_FRAMEWORK_BATCH_EVALUATION_H

#include <cmath>

#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"

// The bodies of processBatch and evaluateBatch. `Method` is OptBaseMethodImpl for the ordinary
// calls (the hooks are virtual) or a method's final class (the hooks are called directly);
// `Batch` is the batch interface or the library's final batch class (its accessors inlined).

template <typename Method>
bool OptBaseMethodImpl::evaluateBatchOf(Method& method,
                                        OptMethodBatchImpl* batch,
                                        StopAnswers stopAnswers) {
    constexpr int kStopRequest = 1;
    OptBaseMethodImpl& base = method;
    const int answer = base.caller->evaluate(batch);
    processBatchOf(method, batch);
    return stopAnswers == StopAnswers::kOnlyOne ? answer == kStopRequest : answer != 0;
}

template <typename Method, typename Batch>
void OptBaseMethodImpl::processBatchOf(Method& method, Batch* batch) {
    OptBaseMethodImpl& base = method;
    const int designs = batch->getNumberOfDesigns();
    const int m = base.problem->getNumberOfConstraints();
    for (int i = 0; i < designs; ++i) {
        // A NaN compares false with everything and -inf beats everything, so either kept as
        // an objective would stay "best" for the rest of the run: a non-finite objective counts
        // as failed. A constraint value only has to be comparable: NaN counts as failed, an
        // infinite value is infinitely violated or plainly satisfied.
        double objective = kFailedObjective;
        if (*batch->responseStatus(0, i) == 0 && std::isfinite(*batch->responseValue(0, i)))
            objective = *batch->responseValue(0, i);

        double violation = 0.0;
        for (int j = 0; j < m; ++j) {
            const int response = j + 1;
            const double value = *batch->responseValue(response, i);
            if (*batch->responseStatus(response, i) != 0 || std::isnan(value))
                violation += kFailedConstraintViolation;
            else
                violation += base.problem->getConstraint(j)->violationRatio(value);
        }

        if (!base.hasBest ||
            isBetter(objective, violation, base.bestObjective, base.bestViolation)) {
            base.hasBest = true;
            base.bestObjective = objective;
            base.bestViolation = violation;
            method.newBestDesign(i);
        }
        method.designEvaluated(i, objective, violation);
    }
}

#endif
