/*
 * Each batch passes through three stages: every design is keyed and looked up, the misses go to
 * the inner caller together, and the results are written under consecutive sequence numbers. The
 * per-design vectors carry each design's key, origin and time from one stage to the next.
 * nextSequence ties the batches together, so a resumed run must present its designs in the stored
 * order to be matched.
 */
#include "store/OptMethodStoringCaller.h"

#include <algorithm>
#include <chrono>

#include "framework/OptMethodBatch.h"
#include "store/design_key.h"
#include "store/design_subset_batch.h"

namespace varno::store {

namespace {

// The value of evaluate that asks the method to stop.
constexpr int kStopRun = 1;

}  // namespace

OptMethodStoringCaller::OptMethodStoringCaller(EvaluationStore& store,
                                               OptMethodCaller& inner,
                                               const EvaluationClock* clock)
    : store(store), inner(inner), clock(clock) {}

int OptMethodStoringCaller::fail(const std::string& reason) {
    error = reason;
    return kStopRun;
}

bool OptMethodStoringCaller::answerFromStore(OptMethodBatch* batch,
                                             int design,
                                             long long sequence) {
    long long evaluation = 0;
    StoreLookup lookup = StoreLookup::Missing;
    // With 250 designs stored before and a batch of 100 starting at sequence 201, designs 201 to
    // 250 are replayed by position and 251 to 300 count as new.
    const bool replaying = recording && sequence <= store.getDesignsStoredBefore();
    if (replaying)
        lookup = store.lookupInRun(sequence, keys[design], evaluation);
    else if (reuse || !recording)
        lookup = store.lookupDesign(keys[design], reuse, evaluation);
    // False alone also means a plain miss, so the failure is recorded in error, which evaluate
    // checks before queueing the design.
    if (lookup == StoreLookup::Failed) {
        fail(store.getError());
        return false;
    }
    if (lookup == StoreLookup::Missing) return false;
    if (!store.answer(evaluation, batch, design, wallTimes[design])) {
        fail(store.getError());
        return false;
    }
    origins[design] = evaluation;
    alreadyStored[design] = replaying ? 1 : 0;
    return true;
}

int OptMethodStoringCaller::evaluate(OptMethodBatch* batch) {
    // An error is final: after one failure every later call stops here, before the inner caller
    // runs.
    if (!error.empty()) return kStopRun;
    const int count = batch->getNumberOfDesigns();
    // keys only grows, which keeps the strings' capacity; the other vectors are reset because
    // answerFromStore writes them only on a hit.
    if (static_cast<int>(keys.size()) < count) keys.resize(count);
    origins.assign(count, 0);
    alreadyStored.assign(count, 0);
    wallTimes.assign(count, 0.0);
    toEvaluate.clear();

    const std::vector<StoreVariableKind>& kinds = store.getVariableKinds();
    for (int d = 0; d < count; ++d) {
        designKey(batch, d, kinds, keys[d]);
        if (answerFromStore(batch, d, nextSequence + d)) continue;
        if (!error.empty()) return kStopRun;
        toEvaluate.push_back(d);
    }

    if (!toEvaluate.empty()) {
        DesignSubsetBatch subset(batch, toEvaluate);
        const auto start = std::chrono::steady_clock::now();
        const int status = inner.evaluate(&subset);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The clock counts within the subset, so index i is mapped back to the batch. Without a
        // clock, 6 seconds for 3 designs gives 2 seconds each.
        for (std::size_t i = 0; i < toEvaluate.size(); ++i)
            wallTimes[toEvaluate[i]] = clock != nullptr ? clock->wallTime(static_cast<int>(i))
                                                        : elapsed / toEvaluate.size();
        // Leaves nextSequence where it was, as nothing of this batch is stored.
        if (status != 0) return status;
    }
    if (!recording) return 0;
    if (std::find(alreadyStored.begin(), alreadyStored.end(), 0) == alreadyStored.end()) {
        // A resumed run's batch that the store held whole: there is nothing to write.
        designsFromStore += count;
        nextSequence += count;
        return 0;
    }

    if (!store.beginBatch()) return fail(store.getError());
    for (int d = 0; d < count; ++d) {
        if (alreadyStored[d]) continue;
        if (!store.addEvaluation(nextSequence + d, keys[d], batch, d, wallTimes[d], origins[d])) {
            // Copied before the rollback, since getError returns a reference to text the store may
            // overwrite.
            const std::string reason = store.getError();
            store.rollbackBatch();
            return fail(reason);
        }
    }
    if (!store.commitBatch()) {
        const std::string reason = store.getError();
        store.rollbackBatch();
        return fail(reason);
    }
    for (int d = 0; d < count; ++d)
        if (origins[d] != 0) ++designsFromStore;
    // Advances only after the commit, so a failed batch uses up no numbers.
    nextSequence += count;
    return 0;
}

int OptMethodStoringCaller::evaluateGradients(OptMethodBatch* batch) {
    return inner.evaluateGradients(batch);
}

}  // namespace varno::store
