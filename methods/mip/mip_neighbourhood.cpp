// The neighbourhood search with its two scans and the line search toward the far ends.
#include "methods/mip/mip_neighbourhood.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "methods/mip/SqpBasedMip.h"

namespace varno::mip {

namespace {
// A direction of smaller magnitude counts as none at the end of the scans.
constexpr double kDirectionThreshold = 1e-12;
}  // namespace

int NeighbourhoodSearch::start(SqpBasedMip& s) {
    const int code = classify(s);
    scanPosition_ = -1;
    s.state_ = SearchState::kFirstScan;
    return code;
}

int NeighbourhoodSearch::classify(const SqpBasedMip& s) {
    const int nD = s.numberOfDiscrete;
    try {
        directions_.assign(nD, 0.0);
        neighbourKind_.assign(nD, kNoNeighbour);
        stepCounts_.assign(nD, 0);
    } catch (const std::bad_alloc&) {
        return kErrorNeighbourhood;
    }
    for (int p = 0; p < nD; ++p) {
        // A relaxable integer joins the non-relaxable neighbours: the caller sees it move only
        // by whole steps, so a relaxed subproblem cannot move it the way it moves the other
        // relaxable variables, and without its neighbours it would stay where rounding put it.
        if (s.settings.nonRelaxableNeighbours && p >= s.modelSize && !s.wholeNumber[p]) continue;
        const DiscreteAxis a = s.axis(p);
        const std::int64_t k = a.indexOf(s.point[p]);
        const bool hasLower = k > 0;
        const bool hasUpper = k < a.count() - 1;
        int kind = kNoNeighbour;
        if (hasLower && hasUpper) {
            kind = kBothSides;
        } else if (hasUpper) {
            kind = kUpperOnly;
        } else if (hasLower) {
            kind = kLowerOnly;
        }
        neighbourKind_[p] = kind;
        // Two-sided positions try their lower neighbour first.
        if (kind == kUpperOnly) {
            directions_[p] = a.valueAt(k + 1) - s.point[p];
        } else if (kind == kLowerOnly || kind == kBothSides) {
            directions_[p] = a.valueAt(k - 1) - s.point[p];
        }
    }
    return 0;
}

int NeighbourhoodSearch::scan(SqpBasedMip& s, bool first) {
    int p = scanPosition_ + 1;
    for (; p < s.numberOfDiscrete; ++p) {
        if (first ? directions_[p] != 0.0
                  : (neighbourKind_[p] == kBothSides && directions_[p] > 0.0)) {
            break;
        }
    }
    if (p >= s.numberOfDiscrete) {
        s.state_ = first ? SearchState::kFlip : SearchState::kScanEnd;
        return 0;
    }
    scanPosition_ = p;
    if (setUpNeighbour(s) != 0) return first ? kErrorFirstNeighbour : kErrorSecondNeighbour;
    s.state_ = first ? SearchState::kFirstNeighbourSolve : SearchState::kSecondNeighbourSolve;
    return 0;
}

int NeighbourhoodSearch::setUpNeighbour(SqpBasedMip& s) {
    std::vector<double> held;
    if (!s.copyPointHead(held, s.numberOfDiscrete)) return 1;
    const int p = scanPosition_;
    held[p] = s.snap(p, s.point[p] + directions_[p], kSnapNearest);
    return s.setUpFixed(held.data(), s.point.data() + s.numberOfDiscrete, true);
}

int NeighbourhoodSearch::afterNeighbour(SqpBasedMip& s,
                                        SubproblemOutcome outcome,
                                        SearchState scanState) {
    if (s.improved(outcome)) {
        // The improving direction stays for the line search.
        return s.acceptAndContinue(kAcceptNeighbourBase, scanState);
    }
    directions_[scanPosition_] = 0.0;
    s.state_ = scanState;
    return 0;
}

// Two-sided positions whose lower neighbour did not improve try the upper one.
void NeighbourhoodSearch::flipTwoSided(SqpBasedMip& s) {
    for (int p = 0; p < s.numberOfDiscrete; ++p) {
        if (neighbourKind_[p] == kBothSides && directions_[p] == 0.0) {
            directions_[p] = s.nextUpper(p, s.point[p]) - s.point[p];
        }
    }
    scanPosition_ = -1;
    s.state_ = SearchState::kSecondScan;
}

void NeighbourhoodSearch::endScans(SqpBasedMip& s) {
    bool any = false;
    for (int p = 0; p < s.numberOfDiscrete; ++p) {
        if (std::fabs(directions_[p]) > kDirectionThreshold) any = true;
    }
    s.state_ = any ? SearchState::kLineSearch : SearchState::kEnd;
}

int NeighbourhoodSearch::farEnd(SqpBasedMip& s) { return lineSearchStep(s, setUpFarEnd(s)); }

int NeighbourhoodSearch::halve(SqpBasedMip& s) { return lineSearchStep(s, setUpHalve(s)); }

int NeighbourhoodSearch::lineSearchStep(SqpBasedMip& s, int setUp) {
    if (setUp > 0) return kErrorFarEnd;
    s.state_ = setUp < 0 ? s.nextSearch() : SearchState::kLineSearchSolve;
    return 0;
}

int NeighbourhoodSearch::afterLineSearch(SqpBasedMip& s, SubproblemOutcome outcome) {
    if (s.improved(outcome)) return s.acceptAndContinue(kAcceptLineSearchBase, s.nextSearch());
    s.state_ = SearchState::kHalve;
    return 0;
}

// Moves every position with a direction to the end of its range in that direction.
int NeighbourhoodSearch::setUpFarEnd(SqpBasedMip& s) {
    std::vector<double> held;
    if (!s.copyPointHead(held, s.numberOfDiscrete)) return 1;
    bool moved = false;
    for (int p = 0; p < s.numberOfDiscrete; ++p) {
        stepCounts_[p] = 0;
        if (directions_[p] == 0.0) continue;
        const DiscreteAxis a = s.axis(p);
        const std::int64_t k = a.indexOf(s.point[p]);
        const std::int64_t end = directions_[p] > 0.0 ? a.count() - 1 : 0;
        stepCounts_[p] = end - k;
        if (stepCounts_[p] != 0) {
            held[p] = a.valueAt(end);
            moved = true;
        }
    }
    if (!moved) return -1;
    return s.setUpFixed(held.data(), s.point.data() + s.numberOfDiscrete, true);
}

// Halves every step count toward the best point.
int NeighbourhoodSearch::setUpHalve(SqpBasedMip& s) {
    std::vector<double> held;
    if (!s.copyPointHead(held, s.numberOfDiscrete)) return 1;
    bool moved = false;
    for (int p = 0; p < s.numberOfDiscrete; ++p) {
        stepCounts_[p] /= 2;
        if (stepCounts_[p] == 0) continue;
        const DiscreteAxis a = s.axis(p);
        held[p] = a.valueAt(a.indexOf(s.point[p]) + stepCounts_[p]);
        moved = true;
    }
    if (!moved) return -1;
    return s.setUpFixed(held.data(), s.point.data() + s.numberOfDiscrete, true);
}

}  // namespace varno::mip
