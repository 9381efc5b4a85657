#include "methods/evolution/population_evaluation.h"

#include <cmath>

namespace varno {

namespace {
// The status byte a response gets when its value cannot be compared.
constexpr char kNonFiniteResponseStatus = 1;
}  // namespace

void markNonFiniteResponsesFailed(OptMethodBatchImpl& batch) {
    const int designs = batch.getNumberOfDesigns();
    const int responses = batch.getNumberOfResponses();
    for (int r = 0; r < responses; ++r)
        for (int d = 0; d < designs; ++d)
            if (!std::isfinite(*batch.responseValue(r, d)))
                *batch.responseStatus(r, d) = kNonFiniteResponseStatus;
}

int evaluateRows(OptBaseMethodImpl& method, OptMethodCaller& caller, OptMethodBatchImpl& batch,
                 double* const* rows, int count, int n) {
    batch.resize(count);
    // Variable by variable: the batch stores one column per variable.
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < count; ++k) batch.setNormalizedValue(j, k, rows[k][j]);
    const int status = caller.evaluate(&batch);
    markNonFiniteResponsesFailed(batch);
    method.processBatch(&batch);
    return status;
}

}  // namespace varno
