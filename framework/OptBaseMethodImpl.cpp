/*
 * Keeps the bookkeeping of a run: it checks the caller and the problem, times the run, compares
 * designs and passes batches on to the evaluation templates. startClock has to come first in a
 * run, because limitElapsed measures from the second stored there and an earlier run's best design
 * would otherwise still count.
 */
#include "framework/OptBaseMethodImpl.h"

#include <cmath>
#include <ctime>

#include "framework/batch_evaluation.h"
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

bool OptBaseMethodImpl::limitElapsed() const {
    const double elapsed = std::difftime(std::time(nullptr), static_cast<std::time_t>(startTime));
    // Both clock readings are whole seconds, so a limit of 2 can be reached early: a start at 10.9
    // s is stored as 10, and at 12.0 s the difference is already 2.
    return static_cast<std::int64_t>(elapsed) >= timeLimit;
}

// Gives the feasibility order as 1 or 0: objective 5 with violation 0 against objective 1 with
// violation 0.2 gives 1, and two equal designs give 0.
int varnoIsBetterDesign(double objective,
                        double violation,
                        double recordObjective,
                        double recordViolation) {
    return OptBaseMethodImpl::isBetter(objective, violation, recordObjective, recordViolation) ? 1
                                                                                               : 0;
}

bool OptBaseMethodImpl::evaluateBatch(OptMethodBatchImpl* batch, StopAnswers stopAnswers) {
    return evaluateBatchOf(*this, batch, stopAnswers);
}

void OptBaseMethodImpl::processBatch(OptMethodBatch* batch) { processBatchOf(*this, batch); }

void OptBaseMethodImpl::processBatch(OptMethodBatchImpl* batch) { processBatchOf(*this, batch); }
