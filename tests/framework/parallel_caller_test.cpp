/*
 * Checks that the parallel caller spreads a batch over its workers and still gives the result of a
 * serial loop. A test caller squares one coordinate per design and can be told to request a stop
 * or to throw at a chosen design. Its counters are atomic because several workers update them at
 * once, and the tests read them after evaluate has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "framework/OptMethodBatchImpl.h"
#include "framework/OptMethodParallelCaller.h"
#include "support/test_method.h"

namespace {

// Writes objective = x0^2 and constraint = x0 per design and records the workers used.
class SquareCaller : public OptMethodParallelCaller {
   public:
    explicit SquareCaller(int threads) : OptMethodParallelCaller(threads) {}
    std::atomic<int> calls{0};
    // Design numbers start at 0, so -1 matches none and leaves the stop, like the throw below,
    // switched off.
    std::atomic<int> stopAt{-1};
    std::atomic<int> throwAt{-1};
    // One bit per worker: workers 0 and 2 together give 1 + 4 = 5. The shift needs worker numbers
    // below 32; the tests use at most 8 threads.
    std::atomic<unsigned> workersSeen{0};

   protected:
    int evaluateDesign(OptMethodBatch* batch, const int& design, const int& worker) override {
        // Counted before a possible throw, so a crashing design is included in calls.
        ++calls;
        workersSeen |= 1u << worker;
        if (design == throwAt) throw std::runtime_error("simulation crashed");
        const double x = *batch->doubleValue(0, design);
        *batch->responseValue(0, design) = x * x;
        *batch->responseValue(1, design) = x;
        // Give the other workers a chance to take designs.
        std::this_thread::yield();
        // A return of 1 requests a stop; the responses of this design are already written by then.
        return design == stopAt ? 1 : 0;
    }
};

// The members depend on each other in declaration order: method needs problem, and batch needs
// method. Destruction runs in reverse, so the batch goes first.
struct Fixture {
    Fixture() : problem(createOptimizationProblem(1, 1)), method(nullptr, problem.get()) {
        problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0));
        problem->setConstraint(0, createOptMethodHighConstraint(0.5));
        batch.reset(new OptMethodBatchImpl(&method, 1, 2));
    }
    // Spreads the designs evenly over -1 to 1, so three designs get -1, 0 and 1. A single design
    // gets -1, its divisor being 1 to avoid dividing by zero.
    void fill(int designs) {
        batch->resize(designs);
        for (int d = 0; d < designs; ++d)
            batch->setNormalizedValue(0, d, -1.0 + 2.0 * d / (designs > 1 ? designs - 1 : 1));
    }
    std::unique_ptr<OptOptimizationProblem> problem;
    RecordingMethod method;
    std::unique_ptr<OptMethodBatchImpl> batch;
};

TEST(ParallelCaller, EveryDesignEvaluatedOnceWhateverTheThreadCount) {
    for (int threads : {0, 1, 2, 4, 8}) {
        for (int designs : {0, 1, 3, 64, 257}) {
            Fixture f;
            f.fill(designs);
            SquareCaller caller(threads);
            EXPECT_EQ(caller.getNumberOfThreads(), threads > 1 ? threads : 1);
            // Repeated rounds on one caller show that it can be reused after a batch is finished,
            // including an empty one.
            for (int round = 0; round < 3; ++round) {
                caller.calls = 0;
                ASSERT_EQ(caller.evaluate(f.batch.get()), 0);
                EXPECT_EQ(caller.calls, designs) << threads << " threads";
            }
            for (int d = 0; d < designs; ++d) {
                const double x = *f.batch->doubleValue(0, d);
                EXPECT_EQ(*f.batch->responseValue(0, d), x * x);
                EXPECT_EQ(*f.batch->responseValue(1, d), x);
            }
        }
    }
}

TEST(ParallelCaller, SingleDesignRunsOnTheCallingThread) {
    Fixture f;
    f.fill(1);
    SquareCaller caller(4);
    caller.evaluate(f.batch.get());
    // Only bit 0 is set, so worker 0 did the work although four threads were allowed.
    EXPECT_EQ(caller.workersSeen, 1u);
}

TEST(ParallelCaller, StopRequestWaitsForTheWholeBatch) {
    Fixture f;
    f.fill(50);
    SquareCaller caller(4);
    caller.stopAt = 3;
    EXPECT_EQ(caller.evaluate(f.batch.get()), 1);
    // Design 3 asks to stop, yet all 50 designs are evaluated; the request only shows in the
    // return value.
    EXPECT_EQ(caller.calls, 50);
    caller.stopAt = -1;
    // The stop request is not carried over to the next batch.
    EXPECT_EQ(caller.evaluate(f.batch.get()), 0);
}

TEST(ParallelCaller, ExceptionMarksOnlyThatDesignFailed) {
    for (int threads : {1, 3}) {
        Fixture f;
        f.fill(10);
        SquareCaller caller(threads);
        caller.throwAt = 6;
        // A throwing design does not turn into a stop request: evaluate still returns 0, and the
        // failure shows only as status 1 on both responses of design 6.
        EXPECT_EQ(caller.evaluate(f.batch.get()), 0);
        for (int d = 0; d < 10; ++d) {
            const char expected = d == 6 ? 1 : 0;
            EXPECT_EQ(*f.batch->responseStatus(0, d), expected);
            EXPECT_EQ(*f.batch->responseStatus(1, d), expected);
        }
    }
}

TEST(ParallelCaller, NoDerivativesByDefault) {
    Fixture f;
    f.fill(1);
    SquareCaller caller(2);
    EXPECT_NE(caller.evaluateGradients(f.batch.get()), 0);
}

}  // namespace
