#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/Logging.h"
#include "framework/OptMethodBatchImpl.h"
#include "support/test_method.h"

namespace {

struct Fixture {
    // Two real variables, two high constraints at 0 (tolerance 1e-7).
    Fixture() : problem(createOptimizationProblem(2, 2)), method(nullptr, problem.get()) {
        problem->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0));
        problem->setVariable(1, createOptMethodVarDoubleLowHigh(0.0, 1.0));
        problem->setConstraint(0, createOptMethodHighConstraint(0.0));
        problem->setConstraint(1, createOptMethodHighConstraint(0.0));
        batch.reset(new OptMethodBatchImpl(&method, 2, 3));
    }
    // Sets design d's responses: objective and two constraint values.
    void set(int d, double f, double g0, double g1) {
        *batch->responseValue(0, d) = f;
        *batch->responseValue(1, d) = g0;
        *batch->responseValue(2, d) = g1;
    }
    std::unique_ptr<OptOptimizationProblem> problem;
    RecordingMethod method;
    std::unique_ptr<OptMethodBatchImpl> batch;
};

TEST(ProcessBatch, FailedResponsesGiveTheLargestObjectiveAndBigViolations) {
    Fixture f;
    f.method.startClock();
    f.batch->resize(1);
    f.set(0, 1.0, 0.0, 0.0);
    for (int r = 0; r < 3; ++r) *f.batch->responseStatus(r, 0) = 1;
    f.method.processBatch(f.batch.get());
    ASSERT_EQ(f.method.evaluated.size(), 1u);
    EXPECT_EQ(f.method.evaluated[0].objective, 1.7976931348623157e308);
    EXPECT_EQ(f.method.evaluated[0].violation, 2e12);
    EXPECT_EQ(f.method.bestDesigns, std::vector<int>{0});  // the first design always records
}

TEST(ProcessBatch, FeasibilityOrder) {
    // Each row: the record (objective, violation of constraint 0) is set by design 0, then
    // design 1 competes. Violations are in multiples of the tolerance 1e-7.
    struct Case {
        const char* name;
        double recordObjective, recordExcess, objective, excess;
        bool better;
    } cases[] = {
        {"feasible tie keeps the record", 5.0, 0.0, 5.0, 0.0, false},
        {"feasible lower wins", 5.0, 0.0, 4.9, 0.0, true},
        {"infeasible lower violation wins", 1.0, 3e-7, 9.0, 2e-7, true},
        {"infeasible equal violation loses", 1.0, 3e-7, 0.0, 3e-7, false},
        {"any feasible beats infeasible", 1.0, 3e-7, 1e9, 0.0, true},
        {"infeasible never beats feasible", 5.0, 0.0, -1e9, 2e-7, false},
    };
    // The method's own batch and any batch through the interface take the same path.
    for (const bool throughInterface : {false, true}) {
        for (const Case& c : cases) {
            Fixture f;
            f.method.startClock();
            f.batch->resize(2);
            f.set(0, c.recordObjective, c.recordExcess, -1.0);
            f.set(1, c.objective, c.excess, -1.0);
            if (throughInterface)
                f.method.processBatch(static_cast<OptMethodBatch*>(f.batch.get()));
            else
                f.method.processBatch(f.batch.get());
            const bool designOneBecameBest =
                f.method.bestDesigns.size() == 2 && f.method.bestDesigns[1] == 1;
            EXPECT_EQ(designOneBecameBest, c.better) << c.name << " " << throughInterface;
            EXPECT_EQ(f.method.evaluated.size(), 2u) << c.name;
        }
    }
}

TEST(ProcessBatch, NonComparableValuesCountAsFailedResponses) {
    Fixture f;
    f.method.startClock();
    f.batch->resize(5);
    const double nan = std::nan(""), inf = HUGE_VAL;
    f.set(0, nan, 0.0, 0.0);
    f.set(1, 7.0, nan, 0.0);
    f.set(2, -inf, 0.0, 0.0);
    f.set(3, 3.0, -inf, 0.0);  // a high constraint at -inf holds
    f.set(4, 1.0, inf, 0.0);   // ... at +inf it is infinitely violated
    f.method.processBatch(f.batch.get());
    EXPECT_EQ(f.method.evaluated[0].objective, 1.7976931348623157e308);
    EXPECT_EQ(f.method.evaluated[1].violation, 1e12);
    EXPECT_EQ(f.method.evaluated[2].objective, 1.7976931348623157e308);
    EXPECT_EQ(f.method.evaluated[3].violation, 0.0);
    EXPECT_EQ(f.method.evaluated[4].violation, inf);
    // Neither the NaN nor the -inf design stays best: the finite feasible design replaces them.
    EXPECT_EQ(f.method.bestDesigns, (std::vector<int>{0, 3}));
    EXPECT_EQ(f.method.bestObjective, 3.0);
}

TEST(ProcessBatch, ViolationSumsRatiosOverConstraints) {
    Fixture f;
    f.method.startClock();
    f.batch->resize(1);
    f.set(0, 2.0, 3e-7, 5e-7);
    f.method.processBatch(f.batch.get());
    EXPECT_NEAR(f.method.evaluated[0].violation, 8.0, 1e-6);
    EXPECT_EQ(f.method.bestObjective, 2.0);
}

// An equality counts its violation from either side alike in the sum and in the order: below
// its value by 5 tolerances weighs as much as above by 5, and only a design on it is feasible.
TEST(ProcessBatch, EqualityViolationCountsFromEitherSide) {
    Fixture f;
    ASSERT_EQ(f.problem->setConstraint(1, createOptMethodEqualConstraint(0.0)), 0);
    f.method.startClock();
    f.batch->resize(4);
    f.set(0, 1.0, 3e-7, -5e-7);
    f.set(1, 1.0, 3e-7, 5e-7);
    f.set(2, 9.0, 0.0, 2e-7);
    f.set(3, 10.0, 0.0, -1e-7);
    f.method.processBatch(f.batch.get());
    EXPECT_NEAR(f.method.evaluated[0].violation, 8.0, 1e-6);
    EXPECT_NEAR(f.method.evaluated[1].violation, 8.0, 1e-6);
    EXPECT_NEAR(f.method.evaluated[2].violation, 2.0, 1e-6);
    EXPECT_EQ(f.method.evaluated[3].violation, 0.0);
    // The tie keeps design 0; design 2 violates less; design 3, on the equality, is feasible.
    EXPECT_EQ(f.method.bestDesigns, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(f.method.bestViolation, 0.0);
}

TEST(TimeLimit, ZeroOrNegativeMeansNone) {
    Fixture f;
    f.method.startClock();
    for (int limit : {0, -5}) {
        f.method.timeLimit = limit;
        f.method.startTime -= 1000;
        EXPECT_FALSE(f.method.timeLimitReached());
    }
    f.method.startClock();
    f.method.timeLimit = 1;
    f.method.startTime -= 1;
    EXPECT_TRUE(f.method.timeLimitReached());
    EXPECT_FALSE(f.method.hasBest);
}

TEST(Logging, TaggedFlushedLinesAndSilenceWithoutAStream) {
    Logging silent("DEVOL");
    EXPECT_EQ(silent.report(9, "Invalid method caller"), 9);
    silent.log("nothing %d", 1);

    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    Logging logging("DEVOL");
    logging.setFile(stream);
    EXPECT_EQ(logging.report(18, "Invalid population size"), 18);
    logging.log("Starting iteration %d", 3);
    logging.appendFile("/nonexistent/file");  // skipped silently
    EXPECT_EQ(readStream(stream), "DEVOL: Invalid population size\nDEVOL: Starting iteration 3\n");
    std::fclose(stream);
}

TEST(Logging, AppendFileCopiesBytesUnchanged) {
    char path[] = "/tmp/varno_logging_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char content[] = "line one\r\n\tline two\x01\n";
    ASSERT_EQ(write(fd, content, sizeof content - 1), static_cast<ssize_t>(sizeof content - 1));
    close(fd);
    FILE* stream = std::tmpfile();
    Logging logging("NLPQL");
    logging.setFile(stream);
    logging.appendFile(path);
    EXPECT_EQ(readStream(stream), std::string(content));
    std::fclose(stream);
    std::remove(path);
}

}  // namespace
