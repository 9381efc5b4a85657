// The runner of a build without SQLite: the options of the evaluation store exist and say so.
#include <cstdio>
#include <stdexcept>

#include "varno/history_command.h"
#include "varno/run_store.h"

namespace varno::cli {

namespace {

constexpr const char* kUnavailable =
    "this build of varno has no evaluation store (SQLite was not found when it was built)";

}  // namespace

std::unique_ptr<RunStore> openRunStore(const RunOptions&, const MethodSpec&, const ProblemSpec&) {
    throw std::runtime_error(std::string("--store: ") + kUnavailable);
}

int historyFromOptions(const HistoryOptions&) {
    std::fprintf(stderr, "varno history: %s\n", kUnavailable);
    return 2;
}

}  // namespace varno::cli
