#include "methods/evolution/partial_selection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The selection selectByKeys must reproduce: mu steps of a selection sort with swaps.
std::vector<int> scanSelection(int count, int mu, const std::vector<varno::KeyedCandidate>& c) {
    std::vector<int> order(count);
    for (int k = 0; k < count; ++k) order[k] = k;
    for (int p = 0; p < mu; ++p) {
        int b = p;
        for (int q = p + 1; q < count; ++q)
            if (varno::keyedBefore(c[order[q]], c[order[b]])) b = q;
        std::swap(order[p], order[b]);
    }
    return order;
}

// Random keys in two tiers from few distinct values, so that most candidates tie: the
// placement of equals, which the swaps of the scan decide, is what a faster selection gets
// wrong first. The whole order is compared, the candidates not placed included.
TEST(PartialSelection, PlacesTheCandidatesAsTheScanDoes) {
    srand48(17);
    for (int trial = 0; trial < 2000; ++trial) {
        const int count = 1 + static_cast<int>(drand48() * 60);
        const int mu = static_cast<int>(drand48() * (count + 1));
        const int distinct = 1 + static_cast<int>(drand48() * (trial % 2 == 0 ? 6 : 1000));
        const bool tiers = trial % 3 == 0;
        std::vector<varno::KeyedCandidate> candidates(count);
        for (int k = 0; k < count; ++k)
            candidates[k] = {static_cast<std::uint64_t>(drand48() * distinct),
                             tiers && drand48() < 0.5 ? 1 : 0, k};
        const std::vector<int> expected = scanSelection(count, mu, candidates);

        // The candidates may come in any order.
        std::vector<varno::KeyedCandidate> shuffled = candidates;
        for (int k = count - 1; k > 0; --k)
            std::swap(shuffled[k], shuffled[static_cast<int>(drand48() * (k + 1))]);
        std::vector<int> order(count), position(count);
        std::vector<varno::KeyedCandidate> scratch(count);
        varno::selectByKeys(count, mu, shuffled.data(), order.data(), position.data(),
                            scratch.data());
        ASSERT_EQ(order, expected) << "count " << count << " mu " << mu << " distinct " << distinct;
    }
}

TEST(PartialSelection, AllTiedKeepsTheOrder) {
    std::vector<varno::KeyedCandidate> c(9);
    for (int k = 0; k < 9; ++k) c[k] = {5, 0, 8 - k};
    std::vector<int> order(9), position(9);
    std::vector<varno::KeyedCandidate> scratch(9);
    varno::selectByKeys(9, 4, c.data(), order.data(), position.data(), scratch.data());
    for (int k = 0; k < 9; ++k) EXPECT_EQ(order[k], k);
}

}  // namespace
