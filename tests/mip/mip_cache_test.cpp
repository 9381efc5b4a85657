// The subproblem cache: records in memory first, then in the overflow file, found by exact keys
// in the order they were stored.
#include <gtest/gtest.h>

#include <vector>

#include "methods/mip/mip_cache.h"
#include "mip_temp_dir.h"

using namespace varno;

namespace {

class MipCacheTest : public MipTempDirTest {};

// Record r: key (r, -r), payload r * 10 and r * 100.
std::vector<double> record(int r) { return {double(r), double(-r), r * 10.0, r * 100.0}; }

TEST_F(MipCacheTest, MemoryThenFileInStoringOrder) {
    SubproblemCache cache;
    ASSERT_TRUE(cache.allocate(200, 2, 4, "cache.nlp"));
    for (int r = 0; r < 200; ++r) cache.store(record(r).data());
    EXPECT_FALSE(exists("cache.nlp"));
    for (int r = 200; r < 250; ++r) cache.store(record(r).data());
    EXPECT_EQ(cache.size(), 250);
    EXPECT_EQ(readFile("cache.nlp").size(), 50 * 4 * sizeof(double));

    std::vector<double> found;
    for (int r : {0, 199, 200, 249}) {
        const double key[] = {double(r), double(-r)};
        ASSERT_TRUE(cache.lookup(key, found)) << r;
        EXPECT_EQ(found, record(r)) << r;
    }
    const double missing[] = {3.0, 3.0};
    EXPECT_FALSE(cache.lookup(missing, found));

    // A later record with an equal key never shadows the first one.
    std::vector<double> again = record(7);
    again[2] = -1.0;
    cache.store(again.data());
    const double key7[] = {7.0, -7.0};
    ASSERT_TRUE(cache.lookup(key7, found));
    EXPECT_EQ(found[2], 70.0);
}

TEST_F(MipCacheTest, OffCacheStoresNothing) {
    SubproblemCache cache;
    const std::vector<double> r = record(1);
    cache.store(r.data());
    std::vector<double> found;
    EXPECT_FALSE(cache.lookup(r.data(), found));
    EXPECT_EQ(cache.size(), 0);
}

}  // namespace
