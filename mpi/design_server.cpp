/*
 * Runs a worker rank as one polling loop: collect finished jobs, send their results, advance
 * earlier sends, then receive a message if a thread is idle. A thread number selects its own
 * batch, header and outcome slot, so concurrent jobs do not write to each other's slots. The
 * calling thread does all the messaging; the jobs only evaluate.
 */
#include "mpi/design_server.h"

#include <memory>
#include <vector>

#include "mpi/design_messages.h"
#include "mpi/evaluation_threads.h"
#include "mpi/message_channel.h"
#include "mpi/single_design_batch.h"

void serveDesigns(MPI_Comm communicator,
                  const DesignLayout& layout,
                  int threads,
                  const DesignEvaluation& evaluateOne) {
    const int count = threads > 1 ? threads : 1;
    std::vector<std::unique_ptr<SingleDesignBatch>> batches;
    for (int thread = 0; thread < count; ++thread)
        batches.push_back(std::make_unique<SingleDesignBatch>(layout));
    std::vector<DesignHeader> held(count);
    // A job writes its slot before the pool reports its thread finished, and the loop reads it
    // after collecting that thread, so the slots need no lock of their own.
    std::vector<DesignOutcome> outcomes(count);
    MessageChannel channel(communicator);
    // Declared last, destroyed first: its running jobs use the batches above.
    EvaluationThreads pool(count);

    PollPacer pacer;
    Message message;
    std::vector<int> done;
    bool stopping = false;
    for (;;) {
        done.clear();
        pool.collectFinished(done);
        for (const int thread : done) {
            const ResultHeader header{held[thread].serial, held[thread].design,
                                      outcomes[thread].stop, outcomes[thread].seconds};
            std::vector<char> result;
            encodeResult(layout, batches[thread].get(), header.design, header, result);
            channel.send(0, kTagResult, std::move(result));
            pacer.reset();
        }
        channel.progressSends();
        // Tested after collecting and sending, so the last results are already queued when the
        // loop ends and flushSends can complete them.
        if (stopping && pool.running() == 0) break;

        // Receiving waits for an idle thread because a design is decoded straight into that
        // thread's batch. With 4 threads and 3 running, the loop polls at pause() intervals; with
        // all 4 busy it waits for a job without a timeout.
        if (!stopping && !pool.idle().empty() && channel.tryReceive(0, message)) {
            pacer.reset();
            if (message.tag == kTagStop) {
                stopping = true;
            } else if (message.tag == kTagDesign) {
                const int thread = pool.idle().back();
                if (!decodeDesign(layout, message.bytes, held[thread], *batches[thread])) {
                    // The thread was looked up but not started, so it stays idle for the next
                    // message.
                    channel.send(0, kTagResult, {});
                    continue;
                }
                pool.start(thread, [&, thread] {
                    outcomes[thread] =
                        evaluateOne(batches[thread].get(), held[thread].design, thread);
                });
            }
            continue;
        }
        // Nothing to do until a job finishes or, with a thread idle, a message arrives.
        if (pool.running() > 0)
            pool.waitForFinished(stopping || pool.idle().empty() ? EvaluationThreads::kNoTimeout
                                                                 : pacer.pause());
        else
            pacer.idle();
    }
    channel.flushSends();
}
