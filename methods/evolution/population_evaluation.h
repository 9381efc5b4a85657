#ifndef VARNO_METHODS_EVOLUTION_POPULATION_EVALUATION_H
#define VARNO_METHODS_EVOLUTION_POPULATION_EVALUATION_H

#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/OptMethodCaller.h"

namespace varno {

// Marks every response of the batch whose value is NaN or infinite as failed, so that
// processBatch scores it like any failed evaluation (largest objective, 1e12 violation).
// A non-finite value would otherwise enter the feasibility order, where every comparison
// with NaN is false and -inf beats every real design, and could freeze the best-design record
// on a meaningless point. Finite responses are left untouched.
void markNonFiniteResponsesFailed(OptMethodBatchImpl& batch);

// One evaluation step of a population method: puts `count` designs of normalized coordinates
// (rows[k][j], j < n) into the batch, hands it to the caller, scores the responses with
// processBatch (which calls the method's hooks for design k = row k) and returns what
// evaluate returned. The batch is processed whatever evaluate returns.
int evaluateRows(OptBaseMethodImpl& method, OptMethodCaller& caller, OptMethodBatchImpl& batch,
                 double* const* rows, int count, int n);

}  // namespace varno

#endif
