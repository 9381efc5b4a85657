// Checks and allocations at the start of a search: the first call of SqpBasedMip::iterate.
#include <cmath>
#include <cstdio>
#include <new>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_files.h"
#include "methods/mip/mip_search_states.h"

using namespace varno;
using namespace varno::mip;

namespace {
// Numbers of the preparation checks; the error code is kPreparationBase plus the number.
constexpr int kCheckValueSetCount = 3;
constexpr int kCheckValueSetId = 6;
constexpr int kCheckValueSetSize = 7;
constexpr int kCheckValueSetOrder = 9;
constexpr int kCheckListStart = 10;
constexpr int kCheckGridStart = 11;
constexpr int kCheckGridSize = 12;
constexpr int kCheckContinuousStart = 13;
constexpr int kCheckRelaxableType1 = 14;
constexpr int kCheckRelaxableType2 = 15;
constexpr int kCheckDiscreteCount = 16;
constexpr int kCheckCandidateMemory = 17;
constexpr int kCheckHistoryMemory = 18;
constexpr int kCheckPointMemory = 19;
// A discrete variable needs this many values before a quadratic model can be fitted along it.
constexpr int kModelMinimumValues = 3;

// lower <= x <= upper, written so that a start that is not a number fails: the problem's own
// checks let it through, and the search would end normally with it in the result.
bool withinBounds(double lower, double x, double upper) { return lower <= x && x <= upper; }
}  // namespace

// Returns 0 when the search can start, otherwise the code of the first check that fails. The order
// matters: the counts are settled first because the block limits and loops below index with them,
// and the value sets are checked before any bound or start is taken from them. A failure can leave
// start, lower and upper partly rewritten.
int SqpBasedMip::prepare() {
    const int n = numberOfVariables;
    if (numberOfRelaxableType1 > numberOfType1) return kPreparationBase + kCheckRelaxableType1;
    if (numberOfRelaxableType2 > numberOfType2) return kPreparationBase + kCheckRelaxableType2;
    numberOfDiscrete = numberOfType1 + numberOfType2;
    if (numberOfDiscrete > n) return kPreparationBase + kCheckDiscreteCount;
    numberOfRelaxable = numberOfRelaxableType1 + numberOfRelaxableType2;
    // The two settings cascade, so this order is needed: with nothing to relax there is no relaxed
    // start, and without a relaxed start the neighbour scans pass over relaxable positions unless
    // they hold whole numbers.
    if (numberOfRelaxable == 0) settings.relaxedStart = false;
    if (!settings.relaxedStart) settings.nonRelaxableNeighbours = true;
    modelSize = numberOfDiscrete - numberOfRelaxable;

    if (numberOfRelaxable >= 1 && !rounding.allocate(numberOfRelaxable)) {
        return kPreparationBase + kCheckCandidateMemory;
    }

    // Type 1 positions are blocks 1, 2 and 4: the non-relaxable ones first, then, after the
    // type 2 block 3, the relaxable lists.
    const int firstGrid = numberOfNonRelaxableType1;
    // With 3 type 1 variables (1 relaxable) and 5 of type 2 (2 relaxable) there are 8 discrete
    // positions: firstRelaxList is 8 - 3 = 5 and firstRelaxGrid is 6. Positions 0, 1 and 5 are
    // then type 1, and 2 to 4, 6 and 7 are grids.
    const int firstRelaxList = numberOfDiscrete - numberOfRelaxable;
    const int firstRelaxGrid = firstRelaxList + numberOfRelaxableType1;
    auto isType1Position = [&](int p) {
        return p < firstGrid || (p >= firstRelaxList && p < firstRelaxGrid);
    };

    if (numberOfType1 > 0) {
        if (numberOfValueSets <= 0) return kPreparationBase + kCheckValueSetCount;
        for (int p = 0; p < numberOfDiscrete; ++p) {
            if (!isType1Position(p)) continue;
            // The bounds loop below uses this id as an index without testing it again.
            if (valueSetOf[p] < 0 || valueSetOf[p] >= numberOfValueSets) {
                return kPreparationBase + kCheckValueSetId;
            }
        }
        for (int s = 0; s < numberOfValueSets; ++s) {
            if (valueSetSize[s] < 2) return kPreparationBase + kCheckValueSetSize;
        }
        for (int s = 0; s < numberOfValueSets; ++s) {
            for (int k = 1; k < valueSetSize[s]; ++k) {
                // Written as a negated comparison so that a value that is not a number fails as
                // well as a repeated one: 1, 2, 2 is refused. Strict order is also what lets the
                // first and last values serve as the bounds.
                if (!(valueSets[s][k - 1] < valueSets[s][k])) {
                    return kPreparationBase + kCheckValueSetOrder;
                }
            }
        }
    }

    for (int p = 0; p < numberOfDiscrete; ++p) {
        if (!isType1Position(p)) continue;
        const std::vector<double>& set = valueSets[valueSetOf[p]];
        lower[p] = set.front();
        upper[p] = set.back();
        if (p < numberOfStrings) {
            // A string's start arrives as an index into its set and leaves as the value stored
            // there. A fraction is cut off, so 2.7 selects entry 2; -1, the mark of a string that
            // was not found, fails the range test, and so does a start that is not a number.
            const double k = std::trunc(start[p]);
            if (!(k >= 0 && k < valueSetSize[valueSetOf[p]])) {
                return kPreparationBase + kCheckListStart;
            }
            start[p] = set[static_cast<size_t>(k)];
        } else if (!withinBounds(lower[p], start[p], upper[p])) {
            return kPreparationBase + kCheckListStart;
        }
    }

    for (int p = 0; p < numberOfDiscrete; ++p) {
        if (isType1Position(p)) continue;
        // Tested first so that neither the value count nor the grid test below is called with a
        // zero step.
        if (step[p] == 0.0) return kErrorZeroStep;
        if (gridValueCount(lower[p], upper[p], step[p]) < 2) {
            return kPreparationBase + kCheckGridSize;
        }
        if (!withinBounds(lower[p], start[p], upper[p])) return kPreparationBase + kCheckGridStart;
        const bool relaxable = p >= firstRelaxGrid;
        // A relaxable grid variable may start between grid values, since a relaxed start can take
        // it from there. When the search starts without one, beginSearch applies this test to
        // those positions too.
        if (!relaxable && !isOnGrid(start[p], lower[p], step[p])) {
            return kPreparationBase + kCheckGridStart;
        }
    }

    for (int p = numberOfDiscrete; p < n; ++p) {
        if (!withinBounds(lower[p], start[p], upper[p])) {
            return kPreparationBase + kCheckContinuousStart;
        }
    }

    if (settings.cacheSubproblems) {
        // The relaxed cache is keyed by the non-relaxable positions alone, because the others vary
        // inside a relaxed subproblem; the fixed cache needs all discrete positions.
        const int held = numberOfDiscrete - numberOfRelaxable;
        const bool fixedOk =
            fixedCache.allocate(settings.cacheRows, numberOfDiscrete, fixedRecordLength(n),
                                files.pathOf(kFixedCacheFile));
        const bool relaxedOk = relaxedCache.allocate(
            settings.cacheRows, held, relaxedRecordLength(n, numberOfConstraints, held),
            files.pathOf(kRelaxedCacheFile));
        // Without memory for the caches the search only loses their savings.
        if (!fixedOk || !relaxedOk) {
            // Both caches go even if only one allocation failed, so the single flag describes the
            // two of them.
            fixedCache.release();
            relaxedCache.release();
            settings.cacheSubproblems = false;
        }
    }

    try {
        // One row of discrete values per history entry. The cast comes before the product so that
        // it is computed in size_t and not in int.
        historyPage.assign(static_cast<size_t>(settings.historyPageSize) * numberOfDiscrete, 0.0);
    } catch (const std::bad_alloc&) {
        return kPreparationBase + kCheckHistoryMemory;
    }
    try {
        // Copied only now, after the string starts have been turned from indices into values. Best
        // responses that are already present are kept.
        point = start;
        if (bestResponses.empty()) bestResponses.assign(numberOfConstraints, 0.0);
    } catch (const std::bad_alloc&) {
        return kPreparationBase + kCheckPointMemory;
    }
    // The cycle check reads the history file from its start: pages of an earlier run in this
    // directory would be mistaken for this run's.
    std::remove(files.pathOf(kHistoryFile).c_str());

    // -1 stands for no count yet. Counts of 5, 2 and 9 give 2, which is below 3 and leaves only
    // the neighbourhood search. With no non-relaxable position the value stays -1 and has the same
    // effect.
    std::int64_t fewestValues = -1;
    for (int p = 0; p < modelSize; ++p) {
        const std::int64_t count = axis(p).count();
        if (fewestValues < 0 || count < fewestValues) fewestValues = count;
    }
    if (fewestValues < kModelMinimumValues) settings.neighbourhoodOnly = true;
    return 0;
}

// Chooses the first state of the search. It relies on prepare having run, which fills point, sets
// numberOfDiscrete and may have switched relaxedStart off.
int SqpBasedMip::beginSearch() {
    subproblem.settings.gradientMethod = settings.gradientMethod;
    subproblem.settings.machinePrecision = settings.machinePrecision;
    subproblem.settings.tolerance = settings.tolerance;
    subproblem.settings.maximumNumberOfSqpIterations = settings.maximumNumberOfSqpIterations;
    subproblem.settings.feasibilityMargin = settings.feasibilityMargin;
    if (settings.relaxedStart) {
        state_ = SearchState::kRelaxedStart;
        return 0;
    }
    // Without a relaxed start the first subproblem holds every discrete position fixed, so the
    // relaxable grid variables must be on their grids as well. The non-relaxable ones passed this
    // test in prepare.
    const int firstRelaxGrid = numberOfDiscrete - numberOfRelaxableType2;
    for (int p = firstRelaxGrid; p < numberOfDiscrete; ++p) {
        if (!isOnGrid(start[p], lower[p], step[p])) return kErrorOffGridRelaxableStart;
    }
    // The discrete head of the point is held and the continuous tail is where the subproblem
    // starts. The state changes only after the set-up succeeds.
    if (setUpFixed(point.data(), point.data() + numberOfDiscrete, true) != 0) {
        return kErrorStartSetUp;
    }
    state_ = SearchState::kStartSolve;
    return 0;
}
