#ifndef VARNO_MPI_MESSAGE_CHANNEL_H
#define VARNO_MPI_MESSAGE_CHANNEL_H

#include <mpi.h>

#include <chrono>
#include <list>
#include <vector>

// A received message: who sent it, its tag, its bytes.
struct Message {
    int source = -1;
    int tag = -1;
    std::vector<char> bytes;
};

// Point-to-point byte messages on one communicator. Sends never block: each buffer is kept
// until MPI has delivered it, so that two ranks sending to each other at the same time cannot
// wait for each other. Receiving only takes a message that has arrived, whatever its size.
class MessageChannel {
   public:
    explicit MessageChannel(MPI_Comm communicator) : communicator(communicator) {}
    // Waits for the sends still in flight.
    ~MessageChannel();
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    void send(int rank, int tag, std::vector<char> bytes);
    // Frees the buffers of completed sends.
    void progressSends();
    // Waits until every send has completed.
    void flushSends();
    // Takes one message from `source` (MPI_ANY_SOURCE for any) if one has arrived.
    bool tryReceive(int source, Message& message);

   private:
    struct PendingSend {
        MPI_Request request;
        std::vector<char> bytes;
    };
    MPI_Comm communicator;
    std::list<PendingSend> pending;  // stable addresses: MPI holds each buffer until done
};

// Paces a loop that polls for messages: right after something happened it polls at once
// (an answer usually follows within microseconds), after a quiet spell it sleeps between
// polls, so that a rank waiting for long evaluations does not hold a core.
class PollPacer {
   public:
    // Something arrived or was sent: poll at once again.
    void reset() { lastActivity = std::chrono::steady_clock::now(); }
    // How long to wait before the next poll: zero while the quiet spell is short.
    std::chrono::microseconds pause() const;
    // Waits pause() (for callers without anything else to wait on).
    void idle() const;

   private:
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
};

#endif
