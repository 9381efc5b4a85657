#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "framework/Rand48.h"

namespace {

// Skipping k steps lands where k draws of drand48 do, for counts around every power of two
// the squaring passes through.
TEST(Rand48Skip, MatchesDrawingOneByOne) {
    for (int seed : {1, 55, -1}) {
        std::uint64_t drawn = 0;
        srand48(seed);
        Rand48 random(seed);
        for (std::uint64_t count : {0, 1, 2, 3, 7, 8, 9, 31, 64, 65, 1000, 4097}) {
            random.skip(count);
            for (std::uint64_t k = 0; k < count; ++k) drand48();
            drawn += count;
            ASSERT_EQ(random.uniform(), drand48()) << seed << " after " << drawn;
            ++drawn;
        }
    }
}

// A filled block holds the next values of drand48 for every length around the four lanes,
// and the generator continues after it.
TEST(Rand48Fill, MatchesDrawingOneByOne) {
    for (int seed : {3, -7}) {
        srand48(seed);
        Rand48 random(seed);
        double block[11];
        for (int count : {0, 1, 3, 4, 5, 8, 11}) {
            random.fillUniform(block, count);
            for (int k = 0; k < count; ++k) ASSERT_EQ(block[k], drand48()) << seed << " " << count;
            ASSERT_EQ(random.uniform(), drand48()) << seed << " after " << count;
        }
    }
}

}  // namespace
