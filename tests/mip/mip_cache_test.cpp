// The subproblem cache: records in memory first, then in the overflow file, found by exact keys
// in the order they were stored.
#include "methods/mip/mip_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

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

// The overflow file is read back only as far as this cache wrote it: what an earlier run left
// there is replaced, a record that is not finite is never returned, and after a failed append
// the file takes no more records.
TEST_F(MipCacheTest, ReadsBackOnlyWhatItWrote) {
    const std::vector<double> stale = {5.0, -5.0, -1.0, -1.0};
    writeFile("cache.nlp", std::string(reinterpret_cast<const char*>(stale.data()), 32));
    SubproblemCache cache;
    ASSERT_TRUE(cache.allocate(2, 2, 4, "cache.nlp"));
    for (int r = 0; r < 4; ++r) cache.store(record(r).data());
    std::vector<double> notFinite = record(6);
    notFinite[3] = std::nan("");
    cache.store(notFinite.data());
    EXPECT_EQ(readFile("cache.nlp").size(), 3 * 4 * sizeof(double));
    std::vector<double> found;
    const double staleKey[] = {5.0, -5.0}, key3[] = {3.0, -3.0}, key6[] = {6.0, -6.0};
    EXPECT_FALSE(cache.lookup(staleKey, found));
    ASSERT_TRUE(cache.lookup(key3, found));
    EXPECT_EQ(found, record(3));
    EXPECT_FALSE(cache.lookup(key6, found));

    // A file that cannot be appended to (a folder in its place) loses the overflow only.
    SubproblemCache blocked;
    std::filesystem::create_directory("blocked.nlp");
    ASSERT_TRUE(blocked.allocate(2, 2, 4, "blocked.nlp"));
    for (int r = 0; r < 4; ++r) blocked.store(record(r).data());
    const double key1[] = {1.0, -1.0};
    EXPECT_TRUE(blocked.lookup(key1, found));
    EXPECT_FALSE(blocked.lookup(key3, found));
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
