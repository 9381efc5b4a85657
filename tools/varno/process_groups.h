#ifndef VARNO_TOOLS_PROCESS_GROUPS_H
#define VARNO_TOOLS_PROCESS_GROUPS_H

#include <sys/types.h>

namespace varno::cli {

// The process groups of the evaluations running now: every run of an evaluation command is
// the leader of a group of its own, so that ending the group ends whatever it started.
// Registering and ending are safe from any thread, and endAllProcessGroups from a signal
// handler (it only reads atomics and calls kill).
//
// Returns false when the table is full; the group then runs unregistered (an interruption
// cannot reach it, its own end still does).
bool registerProcessGroup(pid_t group);
void unregisterProcessGroup(pid_t group);
// Sends SIGKILL to every registered group.
void endAllProcessGroups();

}  // namespace varno::cli

#endif
