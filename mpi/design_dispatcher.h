#ifndef VARNO_MPI_DESIGN_DISPATCHER_H
#define VARNO_MPI_DESIGN_DISPATCHER_H

#include <mpi.h>

#include <deque>
#include <vector>

#include "framework/OptMethodBatch.h"
#include "mpi/design_layout.h"
#include "mpi/message_channel.h"

// Rank 0's side: hands the designs of a batch to the worker ranks, one design per free thread
// of a worker, and writes each result into the batch by design index.
//
// A worker that answers with anything but a result of a design it holds (wrong size, tag,
// batch or design) is no longer trusted: the designs it holds count as failed and it gets no
// more. When no worker is left, the designs not handed out count as failed too.
class DesignDispatcher {
   public:
    // threadsPerRank[r]: how many designs rank r evaluates at once (entry 0 is rank 0's own).
    DesignDispatcher(MPI_Comm communicator,
                     const DesignLayout& layout,
                     const std::vector<int>& threadsPerRank);

    // Returns 1 when any design's evaluation asked to stop, else 0. seconds[d]: how long design
    // d took on its worker (0 when it failed in transit); resized to the batch.
    int evaluate(OptMethodBatch* batch, std::vector<double>& seconds);
    // Waits for the results of designs still out, then tells every worker to stop.
    void finish();
    // Worker ranks that take designs.
    int workers() const;

   private:
    // The state of the batch being evaluated.
    struct Round {
        OptMethodBatch* batch;
        std::vector<double>* seconds;
        std::vector<int> holder;  // per design: the rank evaluating it, kUnassigned, kDone
        int nextDesign = 0;
        int open = 0;  // designs whose result is still to come
        int stop = 0;
    };
    void handOut(Round& round);
    void handle(const Message& message, Round* round);
    void distrust(int rank, Round* round);
    void fail(Round& round, int design);

    const DesignLayout& layout;
    MessageChannel channel;
    std::vector<int> threads;      // per rank: designs it evaluates at once; 0 after finish
    std::deque<int> freeThreads;   // one entry per idle thread, naming its rank
    std::vector<int> outstanding;  // per rank: designs sent and not yet answered
    std::vector<char> trusted;     // per rank
    int serial = 0;
};

#endif
