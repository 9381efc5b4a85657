// Acceptance of an improved point: the history of earlier accepted discrete points (one page
// in memory, full pages in the history file), the cycle check against that history, and the
// termination test.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_files.h"

using namespace varno;

namespace {
// Results of an acceptance; the state that accepted adds its error base.
constexpr int kAcceptHistoryWrite = 3;
constexpr int kAcceptCycle = 4;
// Constraint values of this magnitude mark a missing value and are reported as they are.
constexpr double kMissingValue = 1e100;

bool rowsEqual(const double* a, const double* b, int length) {
    for (int i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}
}  // namespace

int SqpBasedMip::accept(const double* discrete,
                        const double* continuous,
                        double f,
                        const double* c) {
    const int n = numberOfVariables;
    const int nD = numberOfDiscrete;
    const int m = numberOfConstraints;
    const int rows = settings.historyPageSize;
    const std::string historyFile = files.pathOf(kHistoryFile);
    for (int p = nD; p < n; ++p) point[p] = continuous[p - nD];

    if (acceptedCount >= 0) {
        if (acceptedCount > 0 && acceptedCount % rows == 0) {
            // The first page starts the file anew: the cycle check reads it from its start.
            const AppendMode mode =
                acceptedCount == rows ? AppendMode::kReplace : AppendMode::kAppend;
            int error = 0;
            if (!appendDoubles(historyFile.c_str(), historyPage.data(),
                               static_cast<size_t>(rows) * static_cast<size_t>(nD), mode, &error)) {
                files.recordFailure(historyFile, "write", std::strerror(error));
                return kAcceptHistoryWrite;
            }
        }
        double* row = historyPage.data() + static_cast<size_t>(acceptedCount % rows) * nD;
        for (int p = 0; p < nD; ++p) row[p] = point[p];
    }
    ++acceptedCount;
    for (int p = 0; p < nD; ++p) point[p] = discrete[p];

    if (acceptedCount > 0 && nD > 0) {
        // Every accepted point improves on the one before, so meeting an earlier discrete part
        // again means the search goes round in circles.
        const int remainder = acceptedCount % rows;
        const int inMemory = remainder == 0 ? rows : remainder;
        for (int r = 0; r < inMemory; ++r) {
            if (rowsEqual(historyPage.data() + static_cast<size_t>(r) * nD, point.data(), nD)) {
                return kAcceptCycle;
            }
        }
        if (acceptedCount > rows) {
            std::vector<double> row;
            try {
                row.assign(nD, 0.0);
            } catch (const std::bad_alloc&) {
                return kAcceptCycle;
            }
            DoubleRecordReader reader;
            if (reader.open(historyFile.c_str(), nD)) {
                for (int compared = inMemory; compared < acceptedCount && reader.next(row.data());
                     ++compared) {
                    if (rowsEqual(row.data(), point.data(), nD)) return kAcceptCycle;
                }
            }
        }
    }

    bestObjective = f;
    for (int j = 0; j < m; ++j) {
        const int sign = constraintSign[j];
        bestResponses[j] = (c[j] == kMissingValue || c[j] == -kMissingValue)
                               ? c[j]
                               : sign * (c[j] + sign * constraintBound[j]);
    }
    appendIterateReport(files.pathOf(kIterateReportFile), n, point.data(), bestObjective, m,
                        bestResponses.data());
    return 0;
}

bool SqpBasedMip::terminationReached() const {
    if (settings.relativeImprovement >= 0.0 &&
        (firstObjective - bestObjective) / firstObjective >= settings.relativeImprovement) {
        return true;
    }
    return settings.maximumNumberOfIterations >= 0 &&
           acceptedCount == settings.maximumNumberOfIterations;
}
