#ifndef VARNO_METHODS_EVOLUTION_POPULATION_EVALUATION_H
#define VARNO_METHODS_EVOLUTION_POPULATION_EVALUATION_H

#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/OptMethodCaller.h"

namespace varno {

// One evaluation step of a population method: puts `count` designs of normalized coordinates
// (rows[k][j] for each of the batch's n variables j) into the batch, hands it to the caller, scores
// the responses with processBatch (which calls the method's hooks for design k = row k) and returns
// what evaluate returned. The batch is processed whatever evaluate returns.
int evaluateRows(OptBaseMethodImpl& method,
                 OptMethodCaller& caller,
                 OptMethodBatchImpl& batch,
                 double* const* rows,
                 int count);

}  // namespace varno

#endif
