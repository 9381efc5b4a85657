// The storing caller as a C++ program uses it: real methods, an evaluation that counts its
// calls, and an uninterrupted run without a store as the oracle.
#include "store/OptMethodStoringCaller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "problem/OptOptimizationProblem.h"
#include "store_fixture.h"

namespace {

using namespace varno::store;

// Together with kIterations this fixes the expected size of an evolution run: 10 designs in each
// of 12 batches, 120 in all.
constexpr int kPopulation = 10;
constexpr int kIterations = 12;  // batches of a differential evolution run
constexpr int kSeed = 7;

// Two reals and an integer, one constraint x + y <= 1.
const StoreProblem kProblem = {"bowl",
                               {{"x", StoreVariableKind::Real},
                                {"y", StoreVariableKind::Real},
                                {"k", StoreVariableKind::Integer}},
                               {"objective", "sum"}};

// The index order is shared with kProblem and with the accessors in CountingCaller and Recorder: 0
// and 1 are the reals x and y, 2 is the integer k. A change here has to be made in all of them.
// Constraint 0 is the upper bound 1.0 on response 1, since response 0 is the objective.
OptOptimizationProblem* createProblem() {
    OptOptimizationProblem* problem = createOptimizationProblem(3, 1);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-2.0, 2.0));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-2.0, 2.0));
    problem->setVariable(2, createOptMethodVarInt(0, 6, false));
    problem->setConstraint(0, createOptMethodHighConstraint(1.0));
    return problem;
}

// Evaluates every design and counts them; at batch `stopAtBatch` (1 for the first) it asks
// the method to stop without evaluating, as a run that is cut off would.
class CountingCaller : public OptMethodCaller {
   public:
    // The responses depend on nothing but the design, which is what lets a stored answer stand in
    // for an evaluation. For x = 0.7, y = -0.3, k = 2 the objective is 0 up to rounding and the
    // constraint value 0.4, below its limit of 1.
    int evaluate(OptMethodBatch* batch) override {
        // The counter is raised before the comparison, so it is at least 1 here and the default
        // stopAtBatch of 0 never matches. Returning before the loop keeps the designs of the
        // stopped batch out of `designs`.
        if (++batches == stopAtBatch) return 1;
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            ++designs;
            const double x = *batch->doubleValue(0, d), y = *batch->doubleValue(1, d);
            const int k = *batch->intValue(2, d);
            *batch->responseValue(0, d) =
                (x - 0.7) * (x - 0.7) + (y + 0.3) * (y + 0.3) + 0.1 * (k - 2) * (k - 2);
            *batch->responseValue(1, d) = x + y;
        }
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    int stopAtBatch = 0;
    int batches = 0;
    long designs = 0;
};

// Writes down every design and its responses as the method receives them.
class Recorder : public OptMethodCaller {
   public:
    explicit Recorder(OptMethodCaller& inner) : inner(inner) {}
    // The inner caller goes first because the responses exist only after it returns. A batch that
    // ends with a nonzero status leaves no trace lines, so the trace holds answered designs only.
    int evaluate(OptMethodBatch* batch) override {
        const int status = inner.evaluate(batch);
        for (int d = 0; status == 0 && d < batch->getNumberOfDesigns(); ++d)
            trace.push_back(describe(batch, d) + " -> " + number(*batch->responseValue(0, d)) +
                            " " + number(*batch->responseValue(1, d)));
        return status;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    // Hexadecimal floating point is exact, so two finite values print alike only when they are the
    // same double. Comparing traces as text therefore hides no rounding difference.
    static std::string number(double value) {
        char text[40];
        std::snprintf(text, sizeof text, "%a", value);
        return text;
    }
    // Static, so that run() can print the result batch in the same form as the traced designs.
    static std::string describe(OptMethodBatch* batch, int d) {
        return number(*batch->doubleValue(0, d)) + " " + number(*batch->doubleValue(1, d)) + " " +
               std::to_string(*batch->intValue(2, d));
    }

    OptMethodCaller& inner;
    std::vector<std::string> trace;
};

struct Outcome {
    int status = 0;
    std::vector<std::string> trace;
    std::string best;
};

enum class Method { Evolution, Annealing };

// The recorder sits between the method and `caller`, so the trace shows what the method received,
// whether it was computed or came from a store. With the seed fixed, two runs of one kind can
// differ only through the answers they get.
Outcome run(Method kind, OptMethodCaller& caller) {
    OptOptimizationProblem* problem = createProblem();
    Recorder recorder(caller);
    OptBaseMethod* method = nullptr;
    if (kind == Method::Evolution) {
        auto* de = createOptMethodDifferentialEvolution(&recorder, problem);
        de->setRandomSeed(kSeed);
        de->setPopulationSize(kPopulation);
        de->setMaximumNumberOfIterations(kIterations);
        method = de;
    } else {
        auto* siman = createOptMethodSimulatedAnnealing(&recorder, problem);
        siman->setRandomSeed(kSeed);
        siman->setMaximumOfEvaluations(400);
        method = siman;
    }
    Outcome outcome;
    // Status, trace and best design are copied into the outcome before the method is deleted, and
    // the method is deleted before the problem it was created with.
    outcome.status = method->run();
    outcome.trace = recorder.trace;
    outcome.best = Recorder::describe(method->getResult(), 0);
    delete method;
    delete problem;
    return outcome;
}

const StoreRunSettings kSettings = {"de", "", kSeed};

class StoringCallerTest : public varno::store::testing::ScratchFolder {
   protected:
    // Each call within one test opens the same file, so a store opened later finds the runs an
    // earlier one wrote. EXPECT_NE is used because the fatal assertions of GoogleTest need a
    // function that returns void.
    std::unique_ptr<EvaluationStore> openStore() {
        std::string error;
        auto store = EvaluationStore::open(path("study.db"), error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }
};

TEST_F(StoringCallerTest, ACutOffRunResumesToTheUninterruptedRunsTraceAndResult) {
    CountingCaller plain;
    const Outcome uninterrupted = run(Method::Evolution, plain);
    // 10 * 12 = 120 lines: the oracle itself must have gone through all its batches, or the
    // comparison below would prove little.
    ASSERT_EQ(uninterrupted.trace.size(), static_cast<std::size_t>(kPopulation * kIterations));

    long long storedBeforeResume = 0;
    {
        // The block ends the life of the first store before the file is opened again, so the
        // resume works from what is in the file and not from memory.
        auto store = openStore();
        ASSERT_TRUE(store->beginRun(kProblem, kSettings));
        CountingCaller cutOff;
        // Batches 1 to 4 are evaluated and the fifth is refused, which leaves 4 * 10 = 40 stored
        // designs.
        cutOff.stopAtBatch = 5;
        OptMethodStoringCaller storing(*store, cutOff);
        EXPECT_EQ(run(Method::Evolution, storing).status, 16);
        std::vector<StoredRun> runs;
        ASSERT_TRUE(store->listRuns(1, runs));
        // The batch that was stopped at is not stored.
        storedBeforeResume = runs.at(0).designs;
        EXPECT_EQ(storedBeforeResume, 4 * kPopulation);
    }

    auto store = openStore();
    ASSERT_TRUE(store->resumeRun(0, kProblem, kSettings)) << store->getError();
    // A new counter, so that it shows just the designs the store could not answer.
    CountingCaller rest;
    OptMethodStoringCaller storing(*store, rest);
    const Outcome resumed = run(Method::Evolution, storing);
    EXPECT_EQ(resumed.status, uninterrupted.status);
    EXPECT_EQ(resumed.trace, uninterrupted.trace);
    EXPECT_EQ(resumed.best, uninterrupted.best);
    // 120 designs less the 40 stored ones: 80 are evaluated after the resume, and the 40 are
    // answered from the store.
    EXPECT_EQ(rest.designs, plain.designs - storedBeforeResume);
    EXPECT_EQ(storing.getNumberOfDesignsFromStore(), storedBeforeResume);
    EXPECT_TRUE(storing.getError().empty()) << storing.getError();
}

TEST_F(StoringCallerTest, ReuseAnswersEveryDesignAnyRunOfTheProblemEvaluated) {
    auto store = openStore();
    ASSERT_TRUE(store->beginRun(kProblem, kSettings));
    CountingCaller first;
    OptMethodStoringCaller storingFirst(*store, first);
    const Outcome evolution = run(Method::Evolution, storingFirst);

    // Annealing on the same problem, once without a store as the oracle: a design is answered
    // from the store when the evolution or the annealing run itself met it before.
    CountingCaller plain;
    const Outcome oracle = run(Method::Annealing, plain);
    std::set<std::string> seen;
    for (const std::string& line : evolution.trace) seen.insert(line);
    long expectedFromStore = 0;
    // insert() reports false in `second` for a line already present. A line met in the evolution
    // trace and three times in annealing counts 3; one that is new to annealing and appears twice
    // counts 1. Whole lines can stand for designs because equal designs give equal responses.
    for (const std::string& line : oracle.trace)
        if (!seen.insert(line).second) ++expectedFromStore;
    ASSERT_GT(expectedFromStore, 0) << "the runs share no design: nothing to reuse";

    // A second run in the same store, so the evolution's designs belong to another run and can be
    // found only by reuse across runs.
    ASSERT_TRUE(store->beginRun(kProblem, {"siman", "", kSeed}));
    CountingCaller second;
    OptMethodStoringCaller storingSecond(*store, second);
    storingSecond.setReuse(true);
    const Outcome annealing = run(Method::Annealing, storingSecond);
    // Equal traces show that reused responses reach the method bit for bit, since any deviation
    // would appear in the text or steer the annealing elsewhere.
    EXPECT_EQ(annealing.trace, oracle.trace);
    EXPECT_EQ(annealing.best, oracle.best);
    EXPECT_EQ(storingSecond.getNumberOfDesignsFromStore(), expectedFromStore);
    EXPECT_EQ(second.designs, plain.designs - expectedFromStore);

    std::vector<StoredRun> runs;
    ASSERT_TRUE(store->listRuns(2, runs));
    // The run started last is expected first in the list. Its design count includes the reused
    // designs, and `copied` tells how many of them there were.
    EXPECT_EQ(runs.at(0).designs, static_cast<long long>(oracle.trace.size()));
    EXPECT_EQ(runs.at(0).copied, expectedFromStore);
}

TEST_F(StoringCallerTest, AResumedRunThatDepartsFromTheStoredOneStops) {
    {
        auto store = openStore();
        ASSERT_TRUE(store->beginRun(kProblem, kSettings));
        CountingCaller evaluation;
        OptMethodStoringCaller storing(*store, evaluation);
        run(Method::Evolution, storing);
    }
    // The same settings, but another method behind them: its first design differs.
    auto store = openStore();
    // Problem and settings match the stored run, so the resume is accepted; the difference can
    // come to light only when the first designs arrive.
    ASSERT_TRUE(store->resumeRun(0, kProblem, kSettings));
    CountingCaller evaluation;
    OptMethodStoringCaller storing(*store, evaluation);
    EXPECT_EQ(run(Method::Annealing, storing).status, 16);
    // The departure has to be noticed before the inner caller is asked, so not a single design is
    // evaluated.
    EXPECT_EQ(evaluation.designs, 0);
    EXPECT_NE(storing.getError().find("departs from the stored one"), std::string::npos)
        << storing.getError();
}

}  // namespace
