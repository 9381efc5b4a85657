#ifndef VARNO_TOOLS_HISTORY_COMMAND_H
#define VARNO_TOOLS_HISTORY_COMMAND_H

#include <string>

namespace varno::cli {

struct HistoryOptions {
    std::string storePath;
    long long runId = 0;  // 0: none chosen
    std::string csvPath;  // empty: standard output
};

// `varno history`: without a run and a CSV file, lists the store's runs; otherwise writes the
// designs of the chosen run (by default the latest) as the runner's history file. Returns the
// process exit status and writes the reason for a failure to standard error.
int historyFromOptions(const HistoryOptions& options);

}  // namespace varno::cli

#endif
