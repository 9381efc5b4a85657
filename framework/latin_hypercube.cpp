#include "framework/latin_hypercube.h"

#include <algorithm>
#include <cstdint>

#include "base/array_utils.h"

namespace {

struct KeyedIndex {
    std::uint64_t key;  // the state X of the key's draw: its value is X / 2^48
    int index;
};

// Sorts by key with a least-significant-digit radix sort, 8 bits per pass over the 48 bits of
// a state; `scratch` holds as many entries. The keys of one axis are consecutive states of the
// generator, all different, so this is the one order a comparison sort of their values gives.
void sortByKey(KeyedIndex* keys, KeyedIndex* scratch, int count) {
    constexpr int kDigitBits = 8;
    constexpr int kDigits = 48 / kDigitBits;
    constexpr int kBuckets = 1 << kDigitBits;
    int counts[kDigits][kBuckets] = {};
    for (int k = 0; k < count; ++k)
        for (int digit = 0; digit < kDigits; ++digit)
            ++counts[digit][(keys[k].key >> (digit * kDigitBits)) & (kBuckets - 1)];
    KeyedIndex* from = keys;
    KeyedIndex* to = scratch;
    for (int digit = 0; digit < kDigits; ++digit) {
        int* bucket = counts[digit];
        // A digit that all keys share leaves the order as it is.
        if (bucket[(from[0].key >> (digit * kDigitBits)) & (kBuckets - 1)] == count) continue;
        int start = 0;
        for (int b = 0; b < kBuckets; ++b) {
            const int size = bucket[b];
            bucket[b] = start;
            start += size;
        }
        for (int k = 0; k < count; ++k)
            to[bucket[(from[k].key >> (digit * kDigitBits)) & (kBuckets - 1)]++] = from[k];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + count, keys);
}

// Axes whose points are formed together, so that each point's row is written a cache line at a
// time rather than one coordinate per axis.
constexpr int kAxesPerPass = 8;

// The scratch of one sample, released however the sample ends.
struct Scratch {
    KeyedIndex* keys = nullptr;
    KeyedIndex* sorted = nullptr;  // the radix sort's other buffer
    double* draws = nullptr;
    double** axes = nullptr;  // kAxesPerPass axes of N coordinates
    ~Scratch() {
        varno::freeArray(keys);
        varno::freeArray(sorted);
        varno::freeArray(draws);
        varno::freeRows(axes, kAxesPerPass);
    }
};

}  // namespace

double** latinHypercube(const int& numberOfVariables,
                        const int& count,
                        const int& seed,
                        Rand48*& random) {
    if (random == nullptr) random = new Rand48(seed);
    const int n = numberOfVariables;
    const int N = count;
    // The scratch is allocated first: the points are the caller's once they exist, and nothing
    // allocated after them may fail.
    Scratch scratch;
    scratch.keys = varno::allocArray<KeyedIndex>(N);
    scratch.sorted = varno::allocArray<KeyedIndex>(N);
    scratch.draws = varno::allocArray<double>(N);
    scratch.axes = varno::allocRows<double>(kAxesPerPass, N);
    double** points = varno::allocRows<double>(N, n);
    if (n <= 0 || N <= 0) return points;

    // The draws in their order: for each axis N keys, whose sorting shuffles the stratum
    // centres along it, then for each axis N jitters, each moving one point uniformly inside its
    // stratum. Each axis's keys and jitters are computed from the states where they start.
    KeyedIndex* keys = scratch.keys;
    double* draws = scratch.draws;
    const std::uint64_t perPart = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(N);
    const std::uint64_t start = random->getState();
    std::uint64_t keyState = start;
    std::uint64_t jitterState = Rand48::advance(start, Rand48::jumpOf(perPart));
    for (int first = 0; first < n; first += kAxesPerPass) {
        const int width = std::min(kAxesPerPass, n - first);
        for (int a = 0; a < width; ++a) {
            keyState = Rand48::fillUniformFrom(keyState, draws, N);
            for (int k = 0; k < N; ++k)
                keys[k] = {static_cast<std::uint64_t>(draws[k] * 281474976710656.0), k};
            sortByKey(keys, scratch.sorted, N);
            jitterState = Rand48::fillUniformFrom(jitterState, draws, N);
            double* axis = scratch.axes[a];
            for (int k = 0; k < N; ++k) {
                const double centre = (2.0 * keys[k].index + 1) / 2 / N;
                const double point = 2 * centre - 1;
                axis[k] = point + (2 * draws[k] - 1) / N;
            }
        }
        for (int k = 0; k < N; ++k)
            for (int a = 0; a < width; ++a) points[k][first + a] = scratch.axes[a][k];
    }
    random->setState(jitterState);
    return points;
}
