/*
 * Sizes the batch to count, loads the rows into it, then has the method evaluate it and report a
 * stop.
 */
#include "methods/evolution/population_evaluation.h"

namespace varno {

bool evaluateRows(OptBaseMethodImpl& method,
                  OptMethodBatchImpl& batch,
                  double* const* rows,
                  int count) {
    batch.resize(count);
    batch.setNormalizedRows(rows, count);
    return method.evaluateBatch(&batch, OptBaseMethodImpl::StopAnswers::kOnlyOne);
}

}  // namespace varno
