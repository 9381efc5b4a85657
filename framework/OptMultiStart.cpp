/*
 * Provides the three steps of a multi-start: drawing the extra starting points, running the starts
 * on several threads, and choosing the best outcome. A shared counter hands out the start numbers,
 * and each outcome is stored at its start's own index, so the result does not depend on which
 * thread finishes first.
 */
#include "framework/OptMultiStart.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/array_utils.h"
#include "framework/OptBaseMethodImpl.h"
#include "framework/latin_hypercube.h"

// The status of a start whose run threw instead of ending.
constexpr int kStatusStartFailed = -1;

std::vector<std::vector<double>> multiStartPoints(const int& numberOfVariables,
                                                  const int& count,
                                                  const int& seed) {
    std::vector<std::vector<double>> points;
    if (count < 2 || numberOfVariables < 1) return points;
    Rand48* random = nullptr;
    double** sample = latinHypercube(numberOfVariables, count - 1, seed, random);
    delete random;
    // Row k belongs to start k + 1: a count of 4 gives three rows, for starts 1 to 3. The values
    // are copied, so the sample can be freed afterwards.
    for (int k = 0; k < count - 1; ++k)
        points.emplace_back(sample[k], sample[k] + numberOfVariables);
    varno::freeRows(sample, count - 1);
    return points;
}

std::vector<OptMultiStartOutcome> runMultiStart(
    const int& count,
    const int& concurrency,
    const std::function<OptMultiStartOutcome(int start)>& runStart) {
    // Sized before any thread starts and never resized, so the workers write to separate elements
    // without a lock. A negative count gives an empty result.
    std::vector<OptMultiStartOutcome> outcomes(std::max(count, 0));
    // Every worker takes the next start not yet taken, so that at most `workers` run at once
    // and a long start does not hold the others back.
    std::atomic<int> next{0};
    auto work = [&]() {
        for (int start = next++; start < count; start = next++) {
            try {
                outcomes[start] = runStart(start);
            } catch (...) {
                outcomes[start] = OptMultiStartOutcome{};
                outcomes[start].status = kStatusStartFailed;
            }
        }
    };
    // No more workers than starts: 3 starts with a concurrency of 8 give 3 workers, two new
    // threads and the calling one.
    const int workers = std::min(std::max(concurrency, 1), std::max(count, 1));
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    return outcomes;
}

int bestMultiStartOutcome(const std::vector<OptMultiStartOutcome>& outcomes) {
    int best = -1;
    for (int k = 0; k < static_cast<int>(outcomes.size()); ++k) {
        const OptMultiStartOutcome& o = outcomes[k];
        if (!o.hasDesign) continue;
        if (best < 0) {
            best = k;
            continue;
        }
        const OptMultiStartOutcome& b = outcomes[best];
        if (OptBaseMethodImpl::isBetter(o.objective, o.violation, b.objective, b.violation))
            best = k;
    }
    return best;
}
