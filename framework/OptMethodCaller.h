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
    // Other answers are not stop requests to every method, each treats them as it always has:
    //   differential evolution, self-adaptive evolution and simulated annealing ignore them
    //     and go on (only 1 stops them, after the batch's results are processed);
    //   ARM and NLPQL stop with 16 after the batch's results are processed;
    //   the mixed-integer method stops with 16 at once, without processing the batch.
    // A callback that wants to stop should return 1, which every method obeys.
    // The callback may call the running method's setters: a value the setter's validator
    // rejects is refused (the setter returns its code and the run keeps the valid value), and
    // a valid one takes effect where the method reads it during the run.
    virtual int evaluate(OptMethodBatch* batch) = 0;
    // (in/out) batch: n designs, the current point in design 0. Write the derivative of
    // response r with respect to variable j into responseValue(r, j) (a non-zero status means
    // "not supplied"). Returns 0 when derivatives were supplied, non-zero when the caller has
    // none.
    virtual int evaluateGradients(OptMethodBatch* batch) = 0;
};

#endif
