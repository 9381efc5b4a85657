#include "framework/OptBaseMethodImpl.h"

#include <cmath>
#include <ctime>

#include "framework/status_codes.h"
#include "framework/varno_feasibility.h"

OptBaseMethodImpl::OptBaseMethodImpl(OptMethodCaller* caller, OptOptimizationProblem* problem)
    : caller(caller),
      problem(dynamic_cast<OptOptimizationProblemImpl*>(problem)),
      hasBest(false),
      bestObjective(0.0),
      bestViolation(0.0),
      timeLimit(0),
      startTime(0) {}

int OptBaseMethodImpl::getVariableKind(const int& i) {
    return variableKindCode(problem->getVariable(i)->getKind());
}

int OptBaseMethodImpl::checkCallerAndProblem(const Logging& logging) const {
    if (caller == nullptr) return logging.reportStatus(kStatusInvalidCaller);
    if (problem == nullptr) return logging.reportStatus(kStatusInvalidProblem);
    return kStatusOk;
}

void OptBaseMethodImpl::startClock() {
    hasBest = false;
    startTime = static_cast<std::int64_t>(std::time(nullptr));
}

bool OptBaseMethodImpl::timeLimitReached() const {
    if (timeLimit <= 0) return false;
    const double elapsed = std::difftime(std::time(nullptr), static_cast<std::time_t>(startTime));
    return static_cast<std::int64_t>(elapsed) >= timeLimit;
}

int varnoIsBetterDesign(double objective,
                        double violation,
                        double recordObjective,
                        double recordViolation) {
    return OptBaseMethodImpl::isBetter(objective, violation, recordObjective, recordViolation) ? 1
                                                                                               : 0;
}

bool OptBaseMethodImpl::evaluateBatch(OptMethodBatch* batch, StopAnswers stopAnswers) {
    constexpr int kStopRequest = 1;
    const int answer = caller->evaluate(batch);
    processBatch(batch);
    return stopAnswers == StopAnswers::kOnlyOne ? answer == kStopRequest : answer != 0;
}

void OptBaseMethodImpl::processBatch(OptMethodBatch* batch) {
    const int designs = batch->getNumberOfDesigns();
    const int m = problem->getNumberOfConstraints();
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
                violation += problem->getConstraint(j)->violationRatio(value);
        }

        if (!hasBest || isBetter(objective, violation, bestObjective, bestViolation)) {
            hasBest = true;
            bestObjective = objective;
            bestViolation = violation;
            newBestDesign(i);
        }
        designEvaluated(i, objective, violation);
    }
}
