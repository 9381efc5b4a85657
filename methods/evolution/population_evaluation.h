#ifndef VARNO_METHODS_EVOLUTION_POPULATION_EVALUATION_H
#define VARNO_METHODS_EVOLUTION_POPULATION_EVALUATION_H

#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/OptMethodCaller.h"

namespace varno {

// One evaluation step of a population method: puts `count` designs of normalized coordinates
// (rows[k][j] for each of the batch's n variables j) into the batch and evaluates it on the
// method's one evaluation path (processBatch calls the method's hooks for design k = row k).
// Returns the caller's answer.
int evaluateRows(OptBaseMethodImpl& method,
                 OptMethodBatchImpl& batch,
                 double* const* rows,
                 int count);

}  // namespace varno

#endif
