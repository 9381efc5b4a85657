#ifndef VARNO_METHODS_EVOLUTION_PARTIAL_SELECTION_H
#define VARNO_METHODS_EVOLUTION_PARTIAL_SELECTION_H

#include <algorithm>
#include <cstdint>

namespace varno {

// A candidate of the selection below with its place in a strict weak order: candidates compare
// by tier, then by key (both smaller first); equal tier and key tie.
struct KeyedCandidate {
    std::uint64_t key;
    int tier;
    int index;
};

inline bool keyedBefore(const KeyedCandidate& a, const KeyedCandidate& b) {
    return a.tier != b.tier ? a.tier < b.tier : a.key < b.key;
}

inline bool keyedTie(const KeyedCandidate& a, const KeyedCandidate& b) {
    return a.tier == b.tier && a.key == b.key;
}

// The first `mu` steps of a selection sort of the candidates 0 .. count-1 (c[k] describes
// candidate c[k].index, in any order, fastest by index), with exactly the outcome of the plain
// scan
//
//     order[k] = k;
//     for p < mu: b = p; for q = p+1 .. count-1: if before(order[q], order[b]) b = q;
//                 swap(order[p], order[b]);
//
// including where ties end up (the scan takes the first of equals in the current order, and
// each swap moves the element it displaces further back) and the order of the candidates not
// placed, but with a partial sort instead of mu passes over all candidates. The steps take the
// groups of tied candidates in key order; a group's members are all still unplaced when it is
// reached, and none of them moves while it is being placed (a member at the step's own
// position would be the one chosen), so the group is placed in the order of its members'
// positions at that time. `position` and `scratch` hold `count` entries each.
inline void selectByKeys(int count,
                         int mu,
                         const KeyedCandidate* c,
                         int* order,
                         int* position,
                         KeyedCandidate* scratch) {
    for (int k = 0; k < count; ++k) {
        order[k] = k;
        position[k] = k;
    }
    const int placed = std::min(mu, count);
    if (placed <= 0) return;
    auto before = [](const KeyedCandidate& a, const KeyedCandidate& b) {
        return keyedBefore(a, b);
    };
    // The candidates that can be placed, those not worse than the placed-th best, collected in
    // the order of `c` and then sorted by key and first position (often they already are).
    KeyedCandidate* reachable = scratch;
    std::copy(c, c + count, scratch);
    int reached = count;
    if (placed < count) {
        std::nth_element(scratch, scratch + (placed - 1), scratch + count, before);
        const KeyedCandidate last = scratch[placed - 1];
        reached = 0;
        for (int k = 0; k < count; ++k) {
            reachable[reached] = c[k];
            reached += keyedBefore(last, c[k]) ? 0 : 1;
        }
    }
    auto byKeyThenIndex = [](const KeyedCandidate& a, const KeyedCandidate& b) {
        return keyedBefore(a, b) || (keyedTie(a, b) && a.index < b.index);
    };
    if (!std::is_sorted(reachable, reachable + reached, byKeyThenIndex))
        std::sort(reachable, reachable + reached, byKeyThenIndex);
    int p = 0;
    for (int first = 0; first < reached && p < placed;) {
        int end = first + 1;
        while (end < reached && keyedTie(reachable[end], reachable[first])) ++end;
        // The group by current position: members displaced by earlier steps have moved back.
        for (int i = first + 1; i < end; ++i) {
            const KeyedCandidate member = reachable[i];
            int j = i;
            for (; j > first && position[reachable[j - 1].index] > position[member.index]; --j)
                reachable[j] = reachable[j - 1];
            reachable[j] = member;
        }
        for (int i = first; i < end && p < placed; ++i, ++p) {
            const int chosen = reachable[i].index;
            const int b = position[chosen];
            const int displaced = order[p];
            order[p] = chosen;
            position[chosen] = p;
            order[b] = displaced;
            position[displaced] = b;
        }
        first = end;
    }
}

}  // namespace varno

#endif
