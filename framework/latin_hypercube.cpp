#include "framework/latin_hypercube.h"

#include <cstdlib>

#include "base/array_utils.h"

namespace {

struct KeyedIndex {
    double key;
    int index;
};

int compareKeys(const void* a, const void* b) {
    const double x = static_cast<const KeyedIndex*>(a)->key;
    const double y = static_cast<const KeyedIndex*>(b)->key;
    return (x > y) - (x < y);
}

}  // namespace

double** latinHypercube(const int& numberOfVariables,
                        const int& count,
                        const int& seed,
                        Rand48*& random) {
    if (random == nullptr) random = new Rand48(seed);
    const int n = numberOfVariables;
    const int N = count;
    // The keys are allocated first: the points are the caller's once they exist, and nothing
    // allocated after them may fail.
    KeyedIndex* keys = varno::allocArray<KeyedIndex>(N);
    double** points;
    try {
        points = varno::allocRows<double>(N, n);
    } catch (...) {
        varno::freeArray(keys);
        throw;
    }
    if (n <= 0 || N <= 0) {
        varno::freeArray(keys);
        return points;
    }

    // A random permutation of the stratum centres per axis: sorting random keys shuffles
    // the indices.
    for (int d = 0; d < n; ++d) {
        for (int k = 0; k < N; ++k) keys[k] = {random->uniform(), k};
        std::qsort(keys, N, sizeof(KeyedIndex), compareKeys);
        for (int k = 0; k < N; ++k) {
            const double centre = (2.0 * keys[k].index + 1) / 2 / N;
            points[k][d] = 2 * centre - 1;
        }
    }
    varno::freeArray(keys);

    // Jitter every point uniformly inside its stratum.
    for (int d = 0; d < n; ++d)
        for (int k = 0; k < N; ++k) points[k][d] += (2 * random->uniform() - 1) / N;
    return points;
}
