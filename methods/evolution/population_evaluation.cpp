#include "methods/evolution/population_evaluation.h"

namespace varno {

int evaluateRows(OptBaseMethodImpl& method,
                 OptMethodCaller& caller,
                 OptMethodBatchImpl& batch,
                 double* const* rows,
                 int count) {
    batch.resize(count);
    batch.setNormalizedRows(rows, count);
    const int status = caller.evaluate(&batch);
    method.processBatch(&batch);
    return status;
}

}  // namespace varno
