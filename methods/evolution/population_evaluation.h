#ifndef VARNO_METHODS_EVOLUTION_POPULATION_EVALUATION_H
#define VARNO_METHODS_EVOLUTION_POPULATION_EVALUATION_H

#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/OptMethodCaller.h"

namespace varno {

// One evaluation step of a population method: puts `count` designs of normalized coordinates
// (rows[k][j] for each of the batch's n variables j) into the batch and evaluates it on the
// method's one evaluation path (processBatch calls the method's hooks for design k = row k).
// True when the caller asked the run to stop (an answer of 1; the population methods go on after
// any other).
bool evaluateRows(OptBaseMethodImpl& method,
                  OptMethodBatchImpl& batch,
                  double* const* rows,
                  int count);

}  // namespace varno

#endif
