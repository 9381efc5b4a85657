#ifndef VARNO_TOOLS_INTERRUPTION_H
#define VARNO_TOOLS_INTERRUPTION_H

namespace varno::cli {

// Turns SIGINT and SIGTERM into a request to end the run: the handler ends every running
// evaluation's process group (they are not in the terminal's group, so Ctrl-C does not reach
// them) and records the signal; the runner then stops the method at its next batch and writes
// what it has. A second signal ends the program at once.
class InterruptionGuard {
   public:
    InterruptionGuard();   // installs the handlers
    ~InterruptionGuard();  // restores the previous ones
    InterruptionGuard(const InterruptionGuard&) = delete;
    InterruptionGuard& operator=(const InterruptionGuard&) = delete;
};

// The signal that asked the run to end, or 0.
int interruptingSignal();

}  // namespace varno::cli

#endif
