// The multi-start helper: its starting points, its concurrency and its choice of the best start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <thread>

#include "framework/OptMultiStart.h"

namespace {

// A Latin hypercube: along every axis each of the count - 1 points lies in its own stratum.
TEST(MultiStart, PointsFormALatinHypercubeInTheBox) {
    constexpr int kVariables = 3, kStarts = 9;
    const auto points = multiStartPoints(kVariables, kStarts, 4);
    // One point fewer than starts: 9 starts give 8 points, and a single start gives none, as the
    // last check shows.
    ASSERT_EQ(points.size(), static_cast<std::size_t>(kStarts - 1));
    for (int d = 0; d < kVariables; ++d) {
        std::set<int> strata;
        for (const auto& point : points) {
            ASSERT_EQ(point.size(), static_cast<std::size_t>(kVariables));
            ASSERT_GE(point[d], -1.0);
            ASSERT_LE(point[d], 1.0);
            // Maps -1..1 onto strata 0 to 7: a coordinate of 0.3 gives 0.65 * 8 = 5.2, so stratum
            // 5. Eight distinct numbers from eight points mean that no two share a stratum.
            strata.insert(static_cast<int>(std::floor((point[d] + 1) / 2 * (kStarts - 1))));
        }
        EXPECT_EQ(strata.size(), static_cast<std::size_t>(kStarts - 1)) << "axis " << d;
    }
    // The last argument acts as the seed: the same value repeats the points exactly, another value
    // changes them.
    EXPECT_EQ(multiStartPoints(kVariables, kStarts, 4), points);
    EXPECT_NE(multiStartPoints(kVariables, kStarts, 5), points);
    EXPECT_TRUE(multiStartPoints(kVariables, 1, 4).empty());
}

// Every start runs once, never more than the concurrency at a time; a start that throws ends
// alone.
TEST(MultiStart, RunsEveryStartOnceWithinTheConcurrency) {
    // Covers serial running, fewer workers than starts, and a limit above the 10 starts.
    for (const int concurrency : {1, 3, 20}) {
        constexpr int kStarts = 10;
        std::atomic<int> running{0}, mostRunning{0};
        // Sized once and never grown, because atomics can be neither copied nor moved.
        std::vector<std::atomic<int>> calls(kStarts);
        const auto outcomes = runMultiStart(kStarts, concurrency, [&](int start) {
            const int now = ++running;
            int seen = mostRunning.load();
            // Raises the recorded maximum without a lock. A failed exchange reloads seen, so the
            // loop ends once the stored maximum is at least now.
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
            }
            ++calls[start];
            // Keeps starts overlapping long enough for a breach of the limit to show up in
            // mostRunning.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Must come before the throw, or start 4 would stay counted as running and inflate the
            // maximum for later starts.
            --running;
            if (start == 4) throw std::runtime_error("no design");
            OptMultiStartOutcome outcome;
            outcome.status = 100 + start;
            outcome.hasDesign = true;
            outcome.objective = start;
            return outcome;
        });
        ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kStarts));
        for (int k = 0; k < kStarts; ++k) EXPECT_EQ(calls[k].load(), 1) << k;
        EXPECT_LE(mostRunning.load(), concurrency);
        // An exception becomes status -1 without a design, while start 7 still reports 107, so
        // outcomes are stored by start number and not by order of completion.
        EXPECT_EQ(outcomes[4].status, -1);
        EXPECT_FALSE(outcomes[4].hasDesign);
        EXPECT_EQ(outcomes[7].status, 107);
    }
}

// The expected value is an index into the outcomes, or -1 when no start has a design. Violation 0
// counts as feasible, so objective 5 with no violation beats objective 1 with violation 0.5; among
// infeasible starts the violation decides, not the objective.
TEST(MultiStart, TheBestIsFeasibleFirstThenTheSmallerObjective) {
    auto outcome = [](bool hasDesign, double objective, double violation) {
        OptMultiStartOutcome o;
        o.hasDesign = hasDesign;
        o.objective = objective;
        o.violation = violation;
        return o;
    };
    const struct {
        const char* name;
        std::vector<OptMultiStartOutcome> outcomes;
        int best;
    } cases[] = {
        {"none has a design", {outcome(false, 0, 0), outcome(false, 0, 0)}, -1},
        {"feasible beats a smaller infeasible objective",
         {outcome(true, 1, 0.5), outcome(true, 5, 0)},
         1},
        {"smaller feasible objective",
         {outcome(true, 5, 0), outcome(true, 3, 0), outcome(true, 4, 0)},
         1},
        {"smaller violation among infeasible", {outcome(true, 1, 0.5), outcome(true, 9, 0.1)}, 1},
        {"the earlier start on a tie", {outcome(true, 2, 0), outcome(true, 2, 0)}, 0},
        {"a start without a design is skipped", {outcome(false, -9, 0), outcome(true, 2, 0)}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(bestMultiStartOutcome(c.outcomes), c.best) << c.name;
}

}  // namespace
