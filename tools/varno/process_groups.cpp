#include "varno/process_groups.h"

#include <signal.h>

#include <atomic>

namespace varno::cli {

namespace {

// One slot per evaluation that can run at once: the runner allows at most this many jobs.
constexpr int kMaximumGroups = 1024;
// A free slot; no process group has id 0.
constexpr pid_t kFree = 0;

std::atomic<pid_t> groups[kMaximumGroups];

}  // namespace

bool registerProcessGroup(pid_t group) {
    for (std::atomic<pid_t>& slot : groups) {
        pid_t expected = kFree;
        if (slot.compare_exchange_strong(expected, group)) return true;
    }
    return false;
}

void unregisterProcessGroup(pid_t group) {
    for (std::atomic<pid_t>& slot : groups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, kFree)) return;
    }
}

void endAllProcessGroups() {
    for (std::atomic<pid_t>& slot : groups) {
        const pid_t group = slot.load();
        if (group != kFree) kill(-group, SIGKILL);
    }
}

}  // namespace varno::cli
