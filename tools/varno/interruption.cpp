/*
 * Installs one handler for the signals in kHandledSignals while a guard lives and keeps the latest
 * signal's number in an atomic, which interruptingSignal() reads outside the handler. The replaced
 * actions are saved file-wide, so guards must not overlap: a second one would overwrite the saved
 * actions with the first one's handler.
 */
#include "varno/interruption.h"

#include <signal.h>

#include <atomic>

#include "varno/process_groups.h"

namespace varno::cli {

namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM};
constexpr int kNumberOfHandledSignals = sizeof kHandledSignals / sizeof kHandledSignals[0];

std::atomic<int> receivedSignal{0};
struct sigaction previous[kNumberOfHandledSignals];

void onSignal(int signal) {
    receivedSignal.store(signal);
    endAllProcessGroups();
}

}  // namespace

InterruptionGuard::InterruptionGuard() {
    // Cleared before the handlers go in; clearing it afterwards could erase a signal that had just
    // arrived.
    receivedSignal.store(0);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks the run to end; SA_RESETHAND lets a second one end the program.
    action.sa_flags = SA_RESETHAND;
    for (int k = 0; k < kNumberOfHandledSignals; ++k)
        sigaction(kHandledSignals[k], &action, &previous[k]);
}

InterruptionGuard::~InterruptionGuard() {
    for (int k = 0; k < kNumberOfHandledSignals; ++k)
        sigaction(kHandledSignals[k], &previous[k], nullptr);
}

int interruptingSignal() { return receivedSignal.load(); }

}  // namespace varno::cli
