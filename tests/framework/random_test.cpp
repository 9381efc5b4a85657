/*
 * Checks the random generator against the C library's drand48 and the Latin hypercube sample
 * against a plain reference built here. Equality is exact throughout, in values and in the number
 * of draws used, since one extra or missing draw would shift everything that follows. Tests
 * therefore often end by comparing the next value of two generators. The sample's rows and any
 * generator it creates are released by the test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "base/array_utils.h"
#include "framework/Rand48.h"
#include "framework/latin_hypercube.h"

namespace {

// The sample as it was first written: each axis's keys sorted with qsort, the points formed
// axis by axis, then jittered axis by axis. The library's sample must equal it bit for bit.
std::vector<std::vector<double>> referenceLatinHypercube(int n, int N, Rand48& random) {
    struct KeyedIndex {
        double key;
        int index;
    };
    std::vector<KeyedIndex> keys(N);
    std::vector<std::vector<double>> points(N, std::vector<double>(n));
    for (int d = 0; d < n; ++d) {
        // All keys of all axes are drawn before any jitter. Drawing in another order would give a
        // valid sample but not the same one.
        for (int k = 0; k < N; ++k) keys[k] = {random.uniform(), k};
        std::qsort(keys.data(), N, sizeof(KeyedIndex), [](const void* a, const void* b) {
            const double x = static_cast<const KeyedIndex*>(a)->key;
            const double y = static_cast<const KeyedIndex*>(b)->key;
            // Yields -1, 0 or 1. Returning the difference of the keys would truncate to 0, as they
            // all lie between 0 and 1.
            return (x > y) - (x < y);
        });
        for (int k = 0; k < N; ++k) {
            // Sorting random keys shuffles the stratum numbers. With N = 4, index 1 has its centre
            // at 3 / 2 / 4 = 0.375, which becomes -0.25 on the -1..1 axis. Keep the order of
            // operations, as the results are compared bit for bit.
            const double centre = (2.0 * keys[k].index + 1) / 2 / N;
            points[k][d] = 2 * centre - 1;
        }
    }
    // The jitter is at most 1 / N either way, half a stratum, so a point stays within its own
    // stratum: for N = 4, centre -0.25 moves between -0.5 and 0.
    for (int d = 0; d < n; ++d)
        for (int k = 0; k < N; ++k) points[k][d] += (2 * random.uniform() - 1) / N;
    return points;
}

TEST(LatinHypercube, EqualsTheSampleOfItsFirstVersion) {
    const int shapes[][2] = {{1, 1}, {1, 2}, {3, 7}, {8, 40}, {9, 300}, {17, 1000}, {2, 5000}};
    for (const auto& shape : shapes) {
        const int n = shape[0], N = shape[1];
        Rand48* random = new Rand48(1000 + n);
        Rand48 reference(1000 + n);
        // The seed argument 0 has no effect here, because an existing generator is passed and
        // simply continues.
        double** points = latinHypercube(n, N, 0, random);
        const std::vector<std::vector<double>> expected = referenceLatinHypercube(n, N, reference);
        for (int k = 0; k < N; ++k)
            ASSERT_EQ(std::memcmp(points[k], expected[k].data(), n * sizeof(double)), 0)
                << "n " << n << " N " << N << " point " << k;
        // Equal next values show that both versions consumed the same number of draws.
        EXPECT_EQ(random->uniform(), reference.uniform());
        varno::freeRows(points, N);
        delete random;
    }
}

TEST(Rand48, ReproducesGlibcDrand48) {
    for (int seed : {1, 42, 55, -1, 123456789, -987654321, 0x7FFFFFFF}) {
        Rand48 random(seed);
        // drand48 keeps one global state, so it is seeded afresh for each comparison.
        srand48(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(random.uniform(), drand48()) << seed << " " << i;
    }
}

// Blocks of every length up to 200 and a long one, from many states: the dispatched fill (eight
// states per instruction where the processor has AVX-512) and the portable one both give the
// values of uniform() one by one, and the state after the last.
TEST(Rand48, FilledBlocksAreTheSequence) {
    Rand48 random(2024);
    std::vector<double> wide(1000), portable(1000);
    // Runs through 0 to 200 one by one and then jumps to 1000. The count would stay at 1000 from
    // there on, so the break at the end of the body is what ends the loop.
    for (int count = 0; count <= 1000; count = count < 200 ? count + 1 : 1000) {
        // Both fills start from this saved state, while random itself advances only through
        // uniform() below. Each length thus begins where the previous one ended.
        const std::uint64_t x = random.getState();
        const std::uint64_t afterWide = Rand48::fillUniformFrom(x, wide.data(), count);
        const std::uint64_t afterPortable =
            Rand48::fillUniformPortableFrom(x, portable.data(), count);
        for (int k = 0; k < count; ++k) {
            const double u = random.uniform();
            ASSERT_EQ(wide[k], u) << count << " " << k;
            ASSERT_EQ(portable[k], u) << count << " " << k;
        }
        EXPECT_EQ(afterWide, random.getState());
        EXPECT_EQ(afterPortable, random.getState());
        if (count == 1000) break;
    }
    std::printf("wide fill %s\n", Rand48::hasWideFill() ? "available" : "not available");
}

TEST(Rand48, ClockSeedIsRecordedAndRepeatable) {
    Rand48 a(0);
    // Seed 0 asks for a seed from the clock, and getSeed returns the one actually used, so such a
    // run can be repeated.
    EXPECT_NE(a.getSeed(), 0);
    Rand48 b(a.getSeed());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.uniform(), b.uniform());
}

TEST(Rand48, StaysBelowOne) {
    Rand48 random(7);
    for (int i = 0; i < 100000; ++i) {
        const double u = random.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(LatinHypercube, EveryAxisHitsEveryStratumOnce) {
    Rand48* random = nullptr;
    const int n = 5, N = 17;
    // With a null pointer the function creates a generator from seed 99 and hands it back through
    // the argument; the test deletes it.
    double** points = latinHypercube(n, N, 99, random);
    ASSERT_NE(random, nullptr);
    for (int d = 0; d < n; ++d) {
        std::set<int> strata;
        for (int k = 0; k < N; ++k) {
            const double x = points[k][d];
            ASSERT_GE(x, -1.0);
            ASSERT_LE(x, 1.0);
            // For N = 17 a coordinate of 0 gives 0.5 * 17 = 8.5, so stratum 8.
            strata.insert(static_cast<int>((x + 1) / 2 * N));
        }
        EXPECT_EQ(strata.size(), static_cast<size_t>(N));
    }
    // 2 n N draws: the generator continues exactly after them.
    Rand48 reference(99);
    // Here 2 * 5 * 17 = 170 draws: 85 sorting keys and 85 jitters.
    for (int i = 0; i < 2 * n * N; ++i) reference.next();
    EXPECT_EQ(random->uniform(), reference.uniform());
    varno::freeRows(points, N);
    delete random;
}

TEST(LatinHypercube, EmptyShapesDrawNothing) {
    Rand48* random = new Rand48(3);
    // No coordinates, but still four rows to release, hence the row count 4 in freeRows below.
    double** none = latinHypercube(0, 4, 3, random);
    double** empty = latinHypercube(3, 0, 3, random);
    EXPECT_NE(none, nullptr);
    Rand48 reference(3);
    EXPECT_EQ(random->uniform(), reference.uniform());
    varno::freeRows(none, 4);
    varno::freeRows(empty, 0);
    delete random;
}

// With N = 1 the only centre is 0 and the jitter is 2u - 1, so the point covers the whole axis.
// The upper bound is strict because u stays below 1.
TEST(LatinHypercube, SinglePointIsUniformInTheCube) {
    Rand48* random = nullptr;
    double** points = latinHypercube(3, 1, 11, random);
    for (int d = 0; d < 3; ++d) {
        EXPECT_GE(points[0][d], -1.0);
        EXPECT_LT(points[0][d], 1.0);
    }
    varno::freeRows(points, 1);
    delete random;
}

}  // namespace
