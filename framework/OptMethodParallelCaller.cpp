/*
 * Spreads the designs of a batch over threads that live as long as the caller object. evaluate
 * publishes the batch under the mutex, wakes the workers, takes designs itself and returns once
 * the last worker has reported back. Designs are handed out through an atomic counter, so a slow
 * design occupies only its own thread. The pool holds one batch at a time, so calls of evaluate
 * must not overlap.
 */
#include "framework/OptMethodParallelCaller.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/OptMethodBatchImpl.h"

// The workers wait for a new batch (a new generation), take designs from a shared counter until
// none is left, and report back; the calling thread takes designs as worker 0 meanwhile.
struct OptMethodParallelCaller::Pool {
    int threads = 1;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    long generation = 0;
    bool stopping = false;
    int busyWorkers = 0;

    OptMethodBatch* batch = nullptr;
    int designs = 0;
    std::atomic<int> nextDesign{0};
    std::atomic<int> stopRequested{0};
};

OptMethodParallelCaller::OptMethodParallelCaller(const int& numberOfThreads) : pool(new Pool) {
    pool->threads = numberOfThreads > 1 ? numberOfThreads : 1;
    for (int worker = 1; worker < pool->threads; ++worker)
        pool->workers.emplace_back([this, worker] { work(worker); });
}

OptMethodParallelCaller::~OptMethodParallelCaller() {
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->stopping = true;
    }
    pool->wake.notify_all();
    for (std::thread& thread : pool->workers) thread.join();
    delete pool;
}

int OptMethodParallelCaller::getNumberOfThreads() const { return pool->threads; }

int OptMethodParallelCaller::evaluateGradients(OptMethodBatch*) { return 1; }

int OptMethodParallelCaller::evaluateOne(OptMethodBatch* batch, int design, int worker) {
    // An exception leaving a worker's thread function would terminate the process, so it is caught
    // on the thread that raised it.
    try {
        return evaluateDesign(batch, design, worker);
    } catch (...) {
        // The design counts as failed in every response; the run goes on.
        OptMethodBatchImpl* own = dynamic_cast<OptMethodBatchImpl*>(batch);
        const int responses = own != nullptr ? own->getNumberOfResponses() : 1;
        for (int r = 0; r < responses; ++r) *batch->responseStatus(r, design) = 1;
        return 0;
    }
}

void OptMethodParallelCaller::work(int worker) {
    long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(pool->mutex);
            // Comparing generations covers spurious wake-ups and also a worker that was not yet
            // waiting when the batch was announced: it finds the number changed and does not
            // sleep.
            pool->wake.wait(lock, [&] { return pool->stopping || pool->generation != seen; });
            if (pool->stopping) return;
            seen = pool->generation;
        }
        OptMethodBatch* batch = pool->batch;
        // The counter runs past the end, since each thread stops on an index that is too large. It
        // is reset only for the next batch, when no worker is in this loop any more.
        for (int design; (design = pool->nextDesign.fetch_add(1)) < pool->designs;) {
            if (evaluateOne(batch, design, worker) != 0) pool->stopRequested = 1;
        }
        {
            std::lock_guard<std::mutex> lock(pool->mutex);
            --pool->busyWorkers;
        }
        pool->done.notify_one();
    }
}

int OptMethodParallelCaller::evaluate(OptMethodBatch* batch) {
    const int designs = batch->getNumberOfDesigns();
    int stop = 0;
    if (designs <= 1 || pool->threads == 1) {
        for (int design = 0; design < designs; ++design)
            if (evaluateOne(batch, design, 0) != 0) stop = 1;
        return stop;
    }
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->batch = batch;
        pool->designs = designs;
        pool->nextDesign = 0;
        pool->stopRequested = 0;
        // Counts all workers, even with fewer designs than threads. With 3 threads and 2 designs
        // it starts at 2, and a worker that gets no design still reports back.
        pool->busyWorkers = pool->threads - 1;
        ++pool->generation;
    }
    pool->wake.notify_all();
    for (int design; (design = pool->nextDesign.fetch_add(1)) < designs;) {
        if (evaluateOne(batch, design, 0) != 0) pool->stopRequested = 1;
    }
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->done.wait(lock, [&] { return pool->busyWorkers == 0; });
    return pool->stopRequested != 0 ? 1 : 0;
}
