#include "mpi/message_channel.h"

#include <thread>

namespace {

// How long a loop polls without sleeping after its last activity. A worker's next design and
// rank 0's next result usually arrive within this time; longer waits are evaluations.
constexpr std::chrono::microseconds kSpinAfterActivity(500);
// The sleep between polls after that: the most a message waits unnoticed. Small against an
// evaluation worth distributing (milliseconds and more), large enough that idle ranks cost
// next to nothing.
constexpr std::chrono::microseconds kQuietPollInterval(100);

}  // namespace

MessageChannel::~MessageChannel() { flushSends(); }

void MessageChannel::send(int rank, int tag, std::vector<char> bytes) {
    pending.push_back(PendingSend{MPI_REQUEST_NULL, std::move(bytes)});
    PendingSend& entry = pending.back();
    MPI_Isend(entry.bytes.data(), static_cast<int>(entry.bytes.size()), MPI_BYTE, rank, tag,
              communicator, &entry.request);
    progressSends();
}

void MessageChannel::progressSends() {
    for (auto entry = pending.begin(); entry != pending.end();) {
        int done = 0;
        MPI_Test(&entry->request, &done, MPI_STATUS_IGNORE);
        entry = done ? pending.erase(entry) : std::next(entry);
    }
}

void MessageChannel::flushSends() {
    for (PendingSend& entry : pending) MPI_Wait(&entry.request, MPI_STATUS_IGNORE);
    pending.clear();
}

bool MessageChannel::tryReceive(int source, Message& message) {
    int arrived = 0;
    MPI_Message handle;
    MPI_Status status;
    MPI_Improbe(source, MPI_ANY_TAG, communicator, &arrived, &handle, &status);
    if (!arrived) return false;
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    if (count < 0) count = 0;
    message.source = status.MPI_SOURCE;
    message.tag = status.MPI_TAG;
    message.bytes.resize(static_cast<std::size_t>(count));
    // The matched message itself, at its own size: nothing is truncated or left behind.
    MPI_Mrecv(message.bytes.data(), count, MPI_BYTE, &handle, MPI_STATUS_IGNORE);
    return true;
}

std::chrono::microseconds PollPacer::pause() const {
    const auto quiet = std::chrono::steady_clock::now() - lastActivity;
    return quiet < kSpinAfterActivity ? std::chrono::microseconds(0) : kQuietPollInterval;
}

void PollPacer::idle() const {
    const std::chrono::microseconds wait = pause();
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
}
