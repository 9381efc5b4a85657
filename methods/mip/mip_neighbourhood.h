#ifndef VARNO_METHODS_MIP_MIP_NEIGHBOURHOOD_H
#define VARNO_METHODS_MIP_MIP_NEIGHBOURHOOD_H

#include <cstdint>
#include <vector>

#include "methods/mip/mip_search_states.h"

class SqpBasedMip;

namespace varno::mip {

// The neighbourhood search around the best point and the line search that follows it. The
// first scan tries one neighbour of every discrete position (the lower one where there are two),
// the second the upper neighbours of the two-sided positions whose lower one did not improve;
// every direction that improved then leads the line search to the far ends of the ranges, whose
// step counts are halved toward the best point until one improves or nothing moves.
class NeighbourhoodSearch {
   public:
    int start(SqpBasedMip& s);             // kNeighbourhood
    int scan(SqpBasedMip& s, bool first);  // the two scans
    int afterNeighbour(SqpBasedMip& s, SubproblemOutcome outcome, SearchState scanState);
    void flipTwoSided(SqpBasedMip& s);  // kFlip
    void endScans(SqpBasedMip& s);      // kScanEnd
    int farEnd(SqpBasedMip& s);         // kLineSearch
    int halve(SqpBasedMip& s);          // kHalve
    int afterLineSearch(SqpBasedMip& s, SubproblemOutcome outcome);

   private:
    // Which neighbours a position has (neighbourKind_).
    static constexpr int kNoNeighbour = 0;
    static constexpr int kUpperOnly = 1;
    static constexpr int kLowerOnly = -1;
    static constexpr int kBothSides = 2;

    int classify(const SqpBasedMip& s);
    int setUpNeighbour(SqpBasedMip& s);
    // Set-ups of the line search: 0, positive when an array cannot be allocated, -1 when nothing
    // moves.
    int setUpFarEnd(SqpBasedMip& s);
    int setUpHalve(SqpBasedMip& s);
    int lineSearchStep(SqpBasedMip& s, int setUp);

    std::vector<double> directions_;  // per discrete position: the step to the tried neighbour
    std::vector<int> neighbourKind_;  // per discrete position
    int scanPosition_ = -1;           // the position whose neighbour is being tried
    // Per discrete position: grid steps of the line search, 64-bit as the grid indices.
    std::vector<std::int64_t> stepCounts_;
};

}  // namespace varno::mip

#endif
