#ifndef VARNO_FRAMEWORK_OPT_METHOD_CALLER_H
#define VARNO_FRAMEWORK_OPT_METHOD_CALLER_H

#include "base/varno_export.h"
#include "framework/OptMethodBatch.h"

// The evaluation callback, implemented by the application. The library calls it synchronously
// from a method's run and never destroys it.
class VARNO_API OptMethodCaller {
public:
    virtual ~OptMethodCaller() {}
    // (in/out) batch: evaluate every design and write each response value and, for a failed
    // response, a non-zero status. Returns 0 to continue, 1 to stop the run (status 16).
    virtual int evaluate(OptMethodBatch* batch) = 0;
    // (in/out) batch: n designs, the current point in design 0. Write the derivative of
    // response r with respect to variable j into responseValue(r, j) (a non-zero status means
    // "not supplied"). Returns 0 when derivatives were supplied, non-zero when the caller has
    // none.
    virtual int evaluateGradients(OptMethodBatch* batch) = 0;
};

#endif
