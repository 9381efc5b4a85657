#include "methods/evolution/population_evaluation.h"

namespace varno {

int evaluateRows(OptBaseMethodImpl& method,
                 OptMethodBatchImpl& batch,
                 double* const* rows,
                 int count) {
    batch.resize(count);
    batch.setNormalizedRows(rows, count);
    return method.evaluateBatch(&batch);
}

}  // namespace varno
