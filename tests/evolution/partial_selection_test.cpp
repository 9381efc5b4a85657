#include "methods/evolution/partial_selection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The selection the heap must reproduce: mu steps of a selection sort with swaps.
std::vector<int> scanSelection(int count, int mu, const std::vector<int>& key) {
    std::vector<int> order(count);
    for (int k = 0; k < count; ++k) order[k] = k;
    for (int p = 0; p < mu; ++p) {
        int b = p;
        for (int q = p + 1; q < count; ++q)
            if (key[order[q]] < key[order[b]]) b = q;
        std::swap(order[p], order[b]);
    }
    return order;
}

// Random keys from few distinct values, so that most candidates tie: the placement of equals,
// which the swaps of the scan decide, is what a faster selection gets wrong first.
TEST(PartialSelection, PlacesTheSameCandidatesAsTheScan) {
    srand48(17);
    for (int trial = 0; trial < 400; ++trial) {
        const int count = 1 + static_cast<int>(drand48() * 60);
        const int mu = static_cast<int>(drand48() * (count + 1));
        const int distinct = 1 + static_cast<int>(drand48() * 6);
        std::vector<int> key(count);
        for (int& k : key) k = static_cast<int>(drand48() * distinct);

        std::vector<int> order(count), position(count), heap(count), slot(count);
        varno::PartialSelection selection(position.data(), heap.data(), slot.data());
        selection.select(count, mu, order.data(), [&](int a, int b) { return key[a] < key[b]; });

        const std::vector<int> expected = scanSelection(count, mu, key);
        ASSERT_EQ(std::vector<int>(order.begin(), order.begin() + mu),
                  std::vector<int>(expected.begin(), expected.begin() + mu))
            << "count " << count << " mu " << mu << " distinct " << distinct;
        // The rest is a permutation of the candidates not placed.
        std::vector<int> seen(count, 0);
        for (int e : order) ++seen[e];
        EXPECT_EQ(seen, std::vector<int>(count, 1));
    }
}

}  // namespace
