/*
 * Drives rank 0's hand-out loop with per-rank counters and one Round per batch. evaluate opens a
 * Round under a new serial, then alternates handOut, which turns free thread entries into sent
 * designs, with handle, which turns a valid answer into a stored result and a free thread.
 * Round::open counts designs without an outcome and ends the loop at zero. The counters outlive a
 * batch, so an answer to an abandoned one still frees its thread. finish drains the remaining
 * answers through handle without a Round.
 */
#include "mpi/design_dispatcher.h"

#include <algorithm>

#include "mpi/design_messages.h"

namespace {

// Entries of Round::holder besides a rank.
constexpr int kUnassigned = -1;
// Both markers are negative, so neither equals a rank: a second answer for a finished design fails
// the holder test in handle.
constexpr int kDone = -2;

}  // namespace

DesignDispatcher::DesignDispatcher(MPI_Comm communicator,
                                   const DesignLayout& layout,
                                   const std::vector<int>& threadsPerRank)
    : layout(layout),
      channel(communicator),
      threads(threadsPerRank),
      outstanding(threadsPerRank.size(), 0),
      trusted(threadsPerRank.size(), 1) {
    // Breadth first: every worker's first thread before any worker's second, so that a batch
    // smaller than the threads in the job is spread over as many ranks as possible.
    const int ranks = static_cast<int>(threadsPerRank.size());
    const int most =
        ranks > 1 ? *std::max_element(threadsPerRank.begin() + 1, threadsPerRank.end()) : 0;
    // With 2 threads on rank 1 and 1 on rank 2 the queue becomes 1, 2, 1.
    for (int thread = 0; thread < most; ++thread)
        for (int rank = 1; rank < ranks; ++rank)
            if (threadsPerRank[rank] > thread) freeThreads.push_back(rank);
}

int DesignDispatcher::workers() const {
    int count = 0;
    for (std::size_t rank = 1; rank < trusted.size(); ++rank)
        if (trusted[rank] && threads[rank] > 0) ++count;
    return count;
}

// Must run once per design that is still open: a second call would lower open twice and end the
// batch early.
void DesignDispatcher::fail(Round& round, int design) {
    failDesign(layout, round.batch, design);
    round.holder[design] = kDone;
    --round.open;
}

void DesignDispatcher::handOut(Round& round) {
    const int designs = static_cast<int>(round.holder.size());
    while (round.nextDesign < designs && !freeThreads.empty()) {
        const int rank = freeThreads.front();
        freeThreads.pop_front();
        const int design = round.nextDesign++;
        std::vector<char> message;
        encodeDesign(layout, round.batch, design, serial, message);
        channel.send(rank, kTagDesign, std::move(message));
        round.holder[design] = rank;
        ++outstanding[rank];
    }
}

// Zeroing outstanding keeps evaluate and finish from waiting for answers that no longer count;
// dropping the free entries keeps handOut from picking the rank again.
void DesignDispatcher::distrust(int rank, Round* round) {
    trusted[rank] = 0;
    outstanding[rank] = 0;
    freeThreads.erase(std::remove(freeThreads.begin(), freeThreads.end(), rank), freeThreads.end());
    if (round == nullptr) return;
    for (std::size_t design = 0; design < round->holder.size(); ++design)
        if (round->holder[design] == rank) fail(*round, static_cast<int>(design));
}

void DesignDispatcher::handle(const Message& message, Round* round) {
    const int rank = message.source;
    // Only a trusted worker's results count; rank 0 never sends to itself.
    if (rank <= 0 || rank >= static_cast<int>(trusted.size()) || !trusted[rank]) return;
    ResultHeader header;
    // The empty result of a worker that leaves without serving fails this test, which is how it
    // stops getting designs.
    if (message.tag != kTagResult || outstanding[rank] == 0 ||
        !readResultHeader(layout, message.bytes, header)) {
        distrust(rank, round);
        return;
    }
    // During finish round is null, so a well-formed answer only frees its thread and its values
    // are dropped.
    if (round == nullptr || header.serial != serial) {
        // No batch of this rank 0 has such a number.
        if (header.serial <= 0 || header.serial > serial) {
            distrust(rank, round);
            return;
        }
        // The answer to a batch that was given up: the thread is free again.
        --outstanding[rank];
        freeThreads.push_back(rank);
        return;
    }
    // The range test comes first because holder is indexed with a number taken from the message.
    if (header.design < 0 || header.design >= static_cast<int>(round->holder.size()) ||
        round->holder[header.design] != rank) {
        distrust(rank, round);
        return;
    }
    storeResult(layout, message.bytes, header.design, round->batch);
    (*round->seconds)[header.design] = header.seconds;
    round->holder[header.design] = kDone;
    --round->open;
    if (header.stop != 0) round->stop = 1;
    --outstanding[rank];
    freeThreads.push_back(rank);
}

int DesignDispatcher::evaluate(OptMethodBatch* batch, std::vector<double>& seconds) {
    // The first batch gets 1, so handle can reject serials of 0 and below.
    ++serial;
    seconds.assign(batch->getNumberOfDesigns(), 0.0);
    Round round;
    round.batch = batch;
    round.seconds = &seconds;
    round.holder.assign(batch->getNumberOfDesigns(), kUnassigned);
    round.open = batch->getNumberOfDesigns();
    PollPacer pacer;
    Message message;
    while (round.open > 0) {
        handOut(round);
        // Busy workers also leave freeThreads empty, so it takes both conditions to show that
        // nobody is left. The designs already sent have an outcome by then; those from nextDesign
        // on do not.
        const bool anyOut =
            std::any_of(outstanding.begin(), outstanding.end(), [](int n) { return n > 0; });
        if (!anyOut && freeThreads.empty()) {
            // No worker left to take them.
            for (int design = round.nextDesign; design < static_cast<int>(round.holder.size());
                 ++design)
                fail(round, design);
            break;
        }
        channel.progressSends();
        if (channel.tryReceive(MPI_ANY_SOURCE, message)) {
            handle(message, &round);
            pacer.reset();
        } else {
            pacer.idle();
        }
    }
    return round.stop;
}

void DesignDispatcher::finish() {
    PollPacer pacer;
    Message message;
    while (std::any_of(outstanding.begin(), outstanding.end(), [](int n) { return n > 0; })) {
        if (channel.tryReceive(MPI_ANY_SOURCE, message)) {
            handle(message, nullptr);
            pacer.reset();
        } else {
            pacer.idle();
        }
    }
    // Every worker hears it, also one no longer trusted: it may be waiting all the same.
    for (std::size_t rank = 1; rank < trusted.size(); ++rank)
        channel.send(static_cast<int>(rank), kTagStop, {});
    channel.flushSends();
    freeThreads.clear();
    std::fill(threads.begin(), threads.end(), 0);
}
