/*
 * Shows what an evaluation store holds, either as a table of its runs or as the designs of one run
 * in CSV form. historyFromOptions checks the path, opens the store and fetches the runs, then
 * hands over to listRuns or writeRun. Failures are reported on standard error and give exit status
 * 2.
 */
#include "varno/history_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "store/EvaluationStore.h"
#include "varno/history_csv.h"

namespace varno::cli {

namespace {

using store::StoredRun;

// How many hexadecimal digits of a problem's fingerprint the list shows: enough to tell the
// problems of one study apart.
constexpr std::size_t kShownFingerprintDigits = 12;

void listRuns(const std::vector<StoredRun>& runs) {
    // The column widths here must match those of the row format below, or the headings no longer
    // stand above their values.
    std::printf("%4s  %-6s  %6s  %8s  %10s  %7s  %-24s  %-24s  %s\n", "run", "method", "status",
                "designs", "from store", "resumed", "started", "ended", "problem");
    for (const StoredRun& run : runs) {
        // A run without a stored status shows "-", which keeps it apart from a run whose status is
        // 0.
        const std::string status = run.status ? std::to_string(*run.status) : "-";
        std::printf("%4lld  %-6s  %6s  %8lld  %10lld  %7d  %-24s  %-24s  %s\n", run.id,
                    run.settings.method.c_str(), status.c_str(), run.designs, run.copied,
                    run.resumed, run.startedAt.c_str(),
                    run.endedAt.empty() ? "unfinished" : run.endedAt.c_str(),
                    run.fingerprint.substr(0, kShownFingerprintDigits).c_str());
    }
}

// Writes the run's designs as the runner writes its history file.
bool writeRun(store::EvaluationStore& database, long long runId, FILE* out) {
    store::StoreProblem problem;
    std::vector<std::string> variableNames;
    bool headerWritten = false;
    // The names come from problem, which readRun fills, so the header cannot be written before the
    // first design arrives.
    auto writeHeader = [&] {
        for (const store::StoreVariable& v : problem.variables) variableNames.push_back(v.name);
        std::fprintf(out, "%s\n", historyHeader(variableNames, problem.responses).c_str());
        headerWritten = true;
    };
    const bool read = database.readRun(runId, problem, [&](const store::StoredEvaluation& e) {
        if (!headerWritten) writeHeader();
        HistoryLine line(static_cast<long>(e.sequence));
        for (std::size_t i = 0; i < problem.variables.size(); ++i) {
            switch (problem.variables[i].kind) {
                case store::StoreVariableKind::Integer:
                    // A whole number keeps its plain look after the cast: 3 is written as "3", not
                    // "3.0".
                    line.addNumber(static_cast<double>(e.values[i].integer));
                    break;
                case store::StoreVariableKind::Real:
                    line.addNumber(e.values[i].real);
                    break;
                case store::StoreVariableKind::String:
                    line.addText(e.values[i].text);
                    break;
            }
        }
        // Values and statuses run in parallel. Status 0 means valid; any other status, say 3, ends
        // up as 1 in the CSV.
        for (std::size_t r = 0; r < e.responseValues.size(); ++r)
            line.addResponse(e.responseValues[r], e.responseStatuses[r] == 0);
        std::fprintf(out, "%s\n", line.text().c_str());
    });
    if (!read) {
        std::fprintf(stderr, "varno history: %s\n", database.getError().c_str());
        return false;
    }
    // A run without designs never reaches the callback, so its header is written here and the
    // output is still a well-formed table.
    if (!headerWritten) writeHeader();
    return true;
}

}  // namespace

int historyFromOptions(const HistoryOptions& options) {
    struct stat status;
    if (stat(options.storePath.c_str(), &status) != 0) {
        std::fprintf(stderr, "varno history: %s: %s\n", options.storePath.c_str(),
                     std::strerror(errno));
        return 2;
    }
    std::string error;
    const auto database = store::EvaluationStore::open(options.storePath, error);
    if (database == nullptr) {
        std::fprintf(stderr, "varno history: %s\n", error.c_str());
        return 2;
    }
    std::vector<StoredRun> runs;
    if (!database->listRuns(options.runId, runs)) {
        std::fprintf(stderr, "varno history: %s\n", database->getError().c_str());
        return 2;
    }
    // An empty store is no error here: the table then has its heading only. Asking for designs
    // from an empty store fails below.
    if (options.runId == 0 && options.csvPath.empty()) {
        listRuns(runs);
        return 0;
    }
    // Must come before runs.back(), which is undefined on an empty vector, and before fopen, whose
    // "w" mode would already have emptied an existing CSV file.
    if (runs.empty()) {
        std::fprintf(
            stderr, "varno history: %s holds %s\n", options.storePath.c_str(),
            options.runId == 0 ? "no run" : ("no run " + std::to_string(options.runId)).c_str());
        return 2;
    }
    FILE* out = stdout;
    if (!options.csvPath.empty()) {
        out = std::fopen(options.csvPath.c_str(), "w");
        if (out == nullptr) {
            std::fprintf(stderr, "varno history: cannot write %s: %s\n", options.csvPath.c_str(),
                         std::strerror(errno));
            return 2;
        }
    }
    // With no run chosen, the last entry is taken as the latest, so this relies on listRuns
    // returning runs oldest first.
    const bool written = writeRun(*database, runs.back().id, out);
    // Output is buffered, so a full disk may show only at this flush or close. It runs even after
    // a failed read, so that the file is closed; stdout is flushed but left open.
    const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    // When writeRun failed it has already printed its reason, so nothing is added here.
    if (written && !closed)
        std::fprintf(stderr, "varno history: cannot write %s\n",
                     options.csvPath.empty() ? "the standard output" : options.csvPath.c_str());
    return written && closed ? 0 : 2;
}

}  // namespace varno::cli
