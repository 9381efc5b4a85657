#ifndef VARNO_FRAMEWORK_OPT_METHOD_PARALLEL_CALLER_H
#define VARNO_FRAMEWORK_OPT_METHOD_PARALLEL_CALLER_H

#include "base/varno_export.h"
#include "framework/OptMethodCaller.h"

// An evaluation callback that evaluates the designs of a batch concurrently on a pool of
// threads. Derive from it and implement evaluateDesign for one design; evaluate hands every
// design of a batch to exactly one call, spread over the workers, and returns when all are done.
//
// evaluateDesign runs on several threads at once (worker 0 is the thread that called the
// method's run), so it must only read its own design's variable values and write its own
// design's responses and statuses, and keep any other state per worker. A batch of one design
// is evaluated on the calling thread. An exception thrown by evaluateDesign marks every
// response of that design failed; it never reaches the method.
class VARNO_API OptMethodParallelCaller : public OptMethodCaller {
   public:
    // Fewer than one thread means one.
    explicit OptMethodParallelCaller(const int& numberOfThreads);
    ~OptMethodParallelCaller() override;
    OptMethodParallelCaller(const OptMethodParallelCaller&) = delete;
    OptMethodParallelCaller& operator=(const OptMethodParallelCaller&) = delete;

    // Returns 1 (stop the run) when any design's evaluation returned non-zero, after every
    // design of the batch has been evaluated; otherwise 0.
    int evaluate(OptMethodBatch* batch) override;
    // No derivatives by default: returns 1.
    int evaluateGradients(OptMethodBatch* batch) override;
    int getNumberOfThreads() const;

   protected:
    // (in/out) batch: read design `design`'s values, write its responses and statuses.
    // (in) worker: 0 .. getNumberOfThreads() - 1, the same for all calls on one thread.
    // Returns 0 to continue, non-zero to ask the method to stop.
    virtual int evaluateDesign(OptMethodBatch* batch, const int& design, const int& worker) = 0;

   private:
    struct Pool;
    void work(int worker);
    int evaluateOne(OptMethodBatch* batch, int design, int worker);
    Pool* pool;
};

#endif
