#include "methods/evolution/population_evaluation.h"

namespace varno {

int evaluateRows(OptBaseMethodImpl& method,
                 OptMethodCaller& caller,
                 OptMethodBatchImpl& batch,
                 double* const* rows,
                 int count,
                 int n) {
    batch.resize(count);
    // Variable by variable: the batch stores one column per variable.
    for (int j = 0; j < n; ++j) batch.setNormalizedColumn(j, rows, count);
    const int status = caller.evaluate(&batch);
    method.processBatch(&batch);
    return status;
}

}  // namespace varno
