#ifndef VARNO_STORE_OPT_METHOD_STORING_CALLER_H
#define VARNO_STORE_OPT_METHOD_STORING_CALLER_H

#include <string>
#include <vector>

#include "framework/OptMethodCaller.h"
#include "store/EvaluationStore.h"

namespace varno::store {

// How long each design of the batch a caller evaluated last took; a caller that evaluates
// designs concurrently knows this, the batch's elapsed time does not tell it.
class EvaluationClock {
   public:
    virtual ~EvaluationClock() {}
    // (in) design: an index into the last batch the caller evaluated. Returns seconds.
    virtual double wallTime(int design) const = 0;
};

// An evaluation callback that keeps every design of a run in an evaluation store, in front of
// the caller that really evaluates. For each batch it answers from the store what the store
// holds (a resumed run's designs, and with reuse any design already evaluated for the same
// problem), hands the other designs to the inner caller as one smaller batch, then stores the
// whole batch in one transaction. The store must have begun or resumed a run.
//
// A batch the inner caller asks to stop at is not stored: its designs may not all be evaluated.
// When the store fails, or a resumed run departs from the designs stored for it, evaluate
// returns 1 (the method stops with status 16) and getError() says why.
class OptMethodStoringCaller : public OptMethodCaller {
   public:
    // Neither argument is owned. `clock`, when given, tells the wall time of each design the
    // inner caller evaluated; otherwise each gets an equal share of the inner call's time.
    OptMethodStoringCaller(EvaluationStore& store,
                           OptMethodCaller& inner,
                           const EvaluationClock* clock = nullptr);

    // Answers any design the store holds for the same problem, from any run (default: off).
    void setReuse(bool reuse) { this->reuse = reuse; }
    // Off: designs are answered from the store where it can (from this run only, or any run
    // with reuse), the others evaluated, and nothing is stored; for evaluations outside the
    // run, such as the best design's once more (default: on).
    void setRecording(bool recording) { this->recording = recording; }

    int evaluate(OptMethodBatch* batch) override;
    // The inner caller's derivatives, which are not stored.
    int evaluateGradients(OptMethodBatch* batch) override;

    // Designs of recorded batches that the store answered.
    long long getNumberOfDesignsFromStore() const { return designsFromStore; }
    const std::string& getError() const { return error; }

   private:
    // Answers design `design` from the store when it can; false when it must be evaluated or
    // the store failed (then `error` is set).
    bool answerFromStore(OptMethodBatch* batch, int design, long long sequence);
    int fail(const std::string& reason);

    EvaluationStore& store;
    OptMethodCaller& inner;
    const EvaluationClock* clock;
    bool reuse = false;
    bool recording = true;
    long long nextSequence = 1;
    long long designsFromStore = 0;
    std::string error;
    // Per design of the current batch, kept between batches so that steady runs do not allocate.
    std::vector<std::string> keys;
    std::vector<long long> origins;   // the evaluation that answered it, 0: evaluated
    std::vector<char> alreadyStored;  // a resumed run's design, stored before
    std::vector<double> wallTimes;
    std::vector<int> toEvaluate;
};

}  // namespace varno::store

#endif
