/*
 * Exercises an SQLite-backed store of design evaluations: opening files, starting and resuming
 * runs, writing batches, reading a run back and answering a design by its key. Design data goes
 * from the columns of a TableBatch through designKey and addEvaluation into the file, and comes
 * back through readRun or through lookupDesign followed by answer. Evaluations are added between
 * beginBatch and commitBatch, once the store has a current run. To get foreign, incomplete or
 * damaged files, the tests change them with direct SQL or raw writes, then look for the reason in
 * the error text.
 */
#include "store/EvaluationStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "store/design_key.h"
#include "store_fixture.h"

namespace {

using namespace varno::store;
using varno::store::testing::TableBatch;

// The order must match the variables of beam(), because it decides which typed column of a
// TableBatch holds a variable: index 0 is in reals, 1 in integers and 2 in strings.
const std::vector<StoreVariableKind> kKinds = {StoreVariableKind::Real, StoreVariableKind::Integer,
                                               StoreVariableKind::String};

// Three variables, one of each kind, and two responses. The batches below are built with 2
// responses to agree with it, and the error texts about "instead of 2" and "instead of 3" rest on
// these sizes.
StoreProblem beam() {
    return {"{\"beam\": 1}",
            {{"width", StoreVariableKind::Real},
             {"bolts", StoreVariableKind::Integer},
             {"material", StoreVariableKind::String}},
            {"objective", "stress"}};
}

// Method, parameters and seed, in that order. The refusal texts expected from resumeRun quote
// these values, so a change here has to be carried over there.
const StoreRunSettings kSettings = {"de", "[\"populationSize=8\"]", 42};

// Binary mode avoids newline translation, so two results are equal exactly when the file contents
// are. A file that can't be opened gives an empty string instead of an error.
std::string readBytes(const std::string& file) {
    std::ifstream input(file, std::ios::binary);
    std::stringstream bytes;
    bytes << input.rdbuf();
    return bytes.str();
}

// Comparing bits is stricter than comparing doubles: NaN is unequal to itself, and -0.0 equals
// 0.0, so == would reject a kept NaN and miss a lost sign. Copying with memcpy avoids reading a
// double through an integer pointer, which is undefined behaviour.
std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Runs SQL on the file directly, past the store.
void executeDirectly(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    // sqlite3_open creates a missing file, which is how foreign.db comes into being. A failed
    // ASSERT returns from this helper but doesn't stop the test that called it.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class EvaluationStoreTest : public varno::store::testing::ScratchFolder {
   protected:
    // Uses EXPECT because the ASSERT macros need a function returning void. When opening fails,
    // the failure is recorded with the store's error text and the caller receives null.
    std::unique_ptr<EvaluationStore> openStore(const std::string& file) {
        std::string error;
        auto store = EvaluationStore::open(file, error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    // Stores `designs` designs in one batch of the store's current run, design d having width
    // d + 0.5, d bolts and the material "steel".
    void storeBatch(EvaluationStore& store, long long firstSequence, int designs) {
        // Columns are indexed by variable or response first and by design second. Response 0 is
        // the square of d, so design 3 answers 9; response 1 and the statuses keep what TableBatch
        // gave them.
        TableBatch batch(kKinds, 2, designs);
        std::string key;
        ASSERT_TRUE(store.beginBatch()) << store.getError();
        for (int d = 0; d < designs; ++d) {
            batch.reals[0][d] = d + 0.5;
            batch.integers[1][d] = d;
            batch.strings[2][d] = "steel";
            batch.values[0][d] = d * d;
            designKey(&batch, d, kKinds, key);
            // Sequence numbers run on from firstSequence, so callers pass the next free one: 8
            // designs from 1 take 1 to 8, and the next batch starts at 9. A later batch repeats
            // the same designs and keys under new sequence numbers, which the store accepts.
            ASSERT_TRUE(store.addEvaluation(firstSequence + d, key, &batch, d, 0.01, 0))
                << store.getError();
        }
        ASSERT_TRUE(store.commitBatch()) << store.getError();
    }
};

TEST_F(EvaluationStoreTest, RefusesFilesThatAreNotItsStoresAndLeavesThemAlone) {
    const std::string text = path("notes.db");
    std::ofstream(text) << "design notes, not a database\n";
    const std::string foreign = path("foreign.db");
    executeDirectly(foreign, "CREATE TABLE parts (name TEXT)");
    const std::string later = path("later.db");
    // The returned store is a temporary, destroyed at the end of this statement, so its connection
    // is closed before the direct SQL changes the file.
    openStore(later);
    executeDirectly(later, "PRAGMA user_version = 2");
    const std::string incomplete = path("incomplete.db");
    openStore(incomplete);
    executeDirectly(incomplete, "DROP TABLE evaluation_values");
    const std::string damaged = path("damaged.db");
    {
        auto store = openStore(damaged);
        ASSERT_TRUE(store->beginRun(beam(), kSettings));
        // Twenty batches of 50 give sequences 1 to 1000, enough rows to spread the tables over
        // many pages. The enclosing block closes the store before the raw bytes are overwritten.
        for (int batch = 0; batch < 20; ++batch) storeBatch(*store, 1 + 50 * batch, 50);
    }
    {
        // Overwrites the middle of the file, past its header page.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // With in and out both set, the stream overwrites in place without truncating, so the
        // start of the file stays intact and it still looks like an SQLite database.
        file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(damaged) / 2));
        const std::string garbage(8192, '\xa5');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    // Each reason is a fragment that the error must contain, next to the path of the refused file.
    const struct {
        std::string file;
        const char* reason;
        bool unchanged;  // the refused file must be left as it was
    } cases[] = {
        {text, "not an evaluation store", true},
        {foreign, "another application", true},
        {later, "schema version 2", false},
        {incomplete, "no table evaluation_values", false},
        {damaged, "damaged", false},
        {folder, "not a regular file", false},
    };
    for (const auto& c : cases) {
        // Contents are read just for the cases that compare them; the last case is a folder and
        // has no bytes to read.
        const std::string before = c.unchanged ? readBytes(c.file) : "";
        std::string error;
        EXPECT_EQ(EvaluationStore::open(c.file, error), nullptr) << c.file;
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        if (c.unchanged) {
            EXPECT_EQ(readBytes(c.file), before) << c.file;
            // A leftover write-ahead log would show that opening had switched or written to the
            // foreign database, even with the main file unchanged.
            EXPECT_FALSE(std::filesystem::exists(c.file + "-wal")) << c.file;
        }
    }
}

TEST_F(EvaluationStoreTest, ResumesOnlyARunStartedTheSameWay) {
    {
        // This run is left without finishRun, like an interrupted one, and the block closes its
        // store before the file is opened again.
        auto store = openStore(path("study.db"));
        ASSERT_TRUE(store->beginRun(beam(), kSettings));
        storeBatch(*store, 1, 8);
        storeBatch(*store, 9, 8);
    }
    StoreProblem otherProblem = beam();
    // One added space is enough to make it another problem, so descriptions that differ merely in
    // whitespace don't match.
    otherProblem.description += " ";
    // Each copy departs from kSettings in one field, so the refusal can be tied to that field. The
    // seed is optional, and a missing seed differs from 42 just as 43 does.
    StoreRunSettings otherMethod = kSettings, otherParameters = kSettings, otherSeed = kSettings,
                     noSeed = kSettings;
    otherMethod.method = "sevol";
    otherParameters.parameters = "[]";
    otherSeed.seed = 43;
    noSeed.seed.reset();
    const struct {
        const char* name;
        StoreProblem problem;
        StoreRunSettings settings;
        const char* reason;
    } refusals[] = {
        {"problem", otherProblem, kSettings, "another problem"},
        {"method", beam(), otherMethod, "the method de, not sevol"},
        {"parameters", beam(), otherParameters, "the parameters [\"populationSize=8\"], not []"},
        {"seed", beam(), otherSeed, "the seed 42, not 43"},
        {"no seed", beam(), noSeed, "the seed 42, not none"},
    };
    auto store = openStore(path("study.db"));
    for (const auto& c : refusals) {
        EXPECT_FALSE(store->resumeRun(1, c.problem, c.settings)) << c.name;
        EXPECT_NE(store->getError().find(c.reason), std::string::npos) << store->getError();
    }
    EXPECT_FALSE(store->resumeRun(2, beam(), kSettings));
    EXPECT_NE(store->getError().find("no run 2"), std::string::npos) << store->getError();

    // Run number 0 leaves the choice of run to the store, which takes run 1 here, the only one in
    // the file.
    ASSERT_TRUE(store->resumeRun(0, beam(), kSettings)) << store->getError();
    EXPECT_EQ(store->getRunId(), 1);
    // Counts evaluations and not distinct designs: the two batches hold the same 8 designs, yet 16
    // are reported.
    EXPECT_EQ(store->getDesignsStoredBefore(), 16);
    std::vector<StoredRun> runs;
    ASSERT_TRUE(store->listRuns(0, runs));
    ASSERT_EQ(runs.size(), 1u);
    // The six refused attempts above left no trace in the count; just the successful resume is
    // recorded. The status is still empty because the run hasn't been finished.
    EXPECT_EQ(runs[0].resumed, 1);
    EXPECT_FALSE(runs[0].status.has_value());
}

TEST_F(EvaluationStoreTest, OneFingerprintKeepsItsVariablesAndResponses) {
    auto store = openStore(path("study.db"));
    ASSERT_TRUE(store->beginRun(beam(), kSettings));
    // The description stays the same in these three problems, while a name, a kind or the number
    // of responses changes. The store must refuse them, since evaluations already filed under that
    // description would no longer fit.
    StoreProblem renamed = beam();
    renamed.variables[1].name = "rivets";
    StoreProblem retyped = beam();
    retyped.variables[0].kind = StoreVariableKind::Integer;
    StoreProblem moreResponses = beam();
    moreResponses.responses.push_back("deflection");
    for (const StoreProblem& changed : {renamed, retyped, moreResponses}) {
        EXPECT_FALSE(store->beginRun(changed, kSettings));
        EXPECT_NE(store->getError().find("other variables or responses"), std::string::npos)
            << store->getError();
    }
}

TEST_F(EvaluationStoreTest, KeepsEveryValueBitForBit) {
    const double negativeNan = -std::numeric_limits<double>::quiet_NaN();
    // Values that a conversion through text or a plain SQL number could alter: SQLite turns a NaN
    // bound as a real into NULL, and 0.1 + 0.2 differs from 0.3 in its last bits.
    const double reals[] = {negativeNan, -0.0, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::denorm_min(), 0.1 + 0.2};
    const int designs = static_cast<int>(std::size(reals));
    TableBatch batch(kKinds, 2, designs);
    for (int d = 0; d < designs; ++d) {
        batch.reals[0][d] = reals[d];
        batch.integers[1][d] = std::numeric_limits<int>::min() + d;
        // The quote, comma, space and two-byte UTF-8 character would expose a lost escape or a
        // separator mistaken for data.
        batch.strings[2][d] = "st\"eel, " + std::to_string(d) + " \xc3\xa9";
        // Response 0 takes the reals in reverse and response 1 takes them negated, so mixed-up
        // columns or designs show as a mismatch. For d = 0, response 0 is 0.1 + 0.2 while the
        // width is the negative NaN.
        batch.values[0][d] = reals[designs - 1 - d];
        batch.values[1][d] = -reals[d];
        batch.statuses[1][d] = static_cast<char>(d);
    }
    auto store = openStore(path("study.db"));
    ASSERT_TRUE(store->beginRun(beam(), kSettings));
    std::vector<std::string> keys(designs);
    ASSERT_TRUE(store->beginBatch());
    for (int d = 0; d < designs; ++d) {
        designKey(&batch, d, kKinds, keys[d]);
        ASSERT_TRUE(store->addEvaluation(d + 1, keys[d], &batch, d, 0.25 * d, 0))
            << store->getError();
    }
    ASSERT_TRUE(store->commitBatch());

    StoreProblem problem;
    int read = 0;
    ASSERT_TRUE(store->readRun(1, problem, [&](const StoredEvaluation& e) {
        const int d = static_cast<int>(e.sequence) - 1;
        // Requires the evaluations in ascending sequence without gaps. A failed ASSERT leaves just
        // this callback, so the total is checked again after readRun.
        ASSERT_EQ(d, read++);
        EXPECT_EQ(bitsOf(e.values[0].real), bitsOf(reals[d])) << d;
        EXPECT_EQ(e.values[1].integer, batch.integers[1][d]);
        EXPECT_EQ(e.values[2].text, batch.strings[2][d]);
        ASSERT_EQ(e.responseValues.size(), 2u);
        EXPECT_EQ(bitsOf(e.responseValues[0]), bitsOf(batch.values[0][d])) << d;
        EXPECT_EQ(bitsOf(e.responseValues[1]), bitsOf(batch.values[1][d])) << d;
        EXPECT_EQ(e.responseStatuses[1], d);
        // Multiples of 0.25 are exact in binary, so plain equality is enough here.
        EXPECT_EQ(e.wallTime, 0.25 * d);
    }));
    EXPECT_EQ(read, designs);
    EXPECT_EQ(problem.responses, beam().responses);

    // Answering a design from the store writes the same bits back into a batch.
    TableBatch answered(kKinds, 2, 1);
    for (int d = 0; d < designs; ++d) {
        long long evaluation = 0;
        ASSERT_EQ(store->lookupDesign(keys[d], false, evaluation), StoreLookup::Found) << d;
        // Starts at -1 because design 0 has a wall time of 0; a call that left the variable
        // untouched would otherwise pass for it.
        double wallTime = -1;
        ASSERT_TRUE(store->answer(evaluation, &answered, 0, wallTime));
        EXPECT_EQ(bitsOf(answered.values[0][0]), bitsOf(batch.values[0][d])) << d;
        EXPECT_EQ(bitsOf(answered.values[1][0]), bitsOf(batch.values[1][d])) << d;
        EXPECT_EQ(answered.statuses[1][0], batch.statuses[1][d]);
        EXPECT_EQ(wallTime, 0.25 * d);
    }
}

TEST_F(EvaluationStoreTest, RefusesADesignWithMissingResponsesOrValues) {
    auto store = openStore(path("study.db"));
    ASSERT_TRUE(store->beginRun(beam(), kSettings));
    storeBatch(*store, 1, 2);
    // Evaluation 1 keeps 1 of its 2 responses, and evaluation 2 keeps 2 of its 3 variable values,
    // so the two kinds of gap can be told apart.
    executeDirectly(path("study.db"),
                    "DELETE FROM evaluation_responses WHERE position = 1 AND evaluation_id = 1;"
                    "DELETE FROM evaluation_values WHERE position = 2 AND evaluation_id = 2");
    TableBatch batch(kKinds, 2, 1);
    double wallTime = 0;
    EXPECT_FALSE(store->answer(1, &batch, 0, wallTime));
    EXPECT_NE(store->getError().find("evaluation 1 holds 1 responses instead of 2"),
              std::string::npos)
        << store->getError();
    // Succeeds although a variable value is gone: answering fills in responses, and those of
    // evaluation 2 are complete.
    EXPECT_TRUE(store->answer(2, &batch, 0, wallTime)) << store->getError();
    StoreProblem problem;
    EXPECT_FALSE(store->readRun(1, problem, [](const StoredEvaluation&) {}));
    EXPECT_NE(store->getError().find("design 1 of run 1 holds 1 responses instead of 2"),
              std::string::npos)
        << store->getError();
    // readRun stopped at design 1, so that evaluation has to go before the read can reach the gap
    // in design 2.
    executeDirectly(path("study.db"), "DELETE FROM evaluations WHERE id = 1");
    EXPECT_FALSE(store->readRun(1, problem, [](const StoredEvaluation&) {}));
    EXPECT_NE(store->getError().find("design 2 of run 1 holds 2 variable values instead of 3"),
              std::string::npos)
        << store->getError();
}

TEST_F(EvaluationStoreTest, ConnectionsShareOneStoreAndSeeEachOthersDesigns) {
    auto first = openStore(path("study.db"));
    auto second = openStore(path("study.db"));
    ASSERT_TRUE(first->beginRun(beam(), kSettings));
    ASSERT_TRUE(second->beginRun(beam(), {"siman", "[]", 3}));
    // The batches of the two runs alternate to show that each connection keeps its own current run
    // and sequence numbers while sharing the file.
    storeBatch(*first, 1, 4);
    storeBatch(*second, 1, 2);
    storeBatch(*first, 5, 4);

    // Design 3 of the first run (width 3.5, 3 bolts), asked for by the second.
    TableBatch batch(kKinds, 2, 1);
    batch.reals[0][0] = 3.5;
    batch.integers[1][0] = 3;
    batch.strings[2][0] = "steel";
    std::string key;
    designKey(&batch, 0, kKinds, key);
    long long evaluation = 0;
    // With false, the lookup stays within the second run, which holds only the widths 0.5 and 1.5.
    // With true it also covers the first run and finds the design.
    EXPECT_EQ(second->lookupDesign(key, false, evaluation), StoreLookup::Missing);
    ASSERT_EQ(second->lookupDesign(key, true, evaluation), StoreLookup::Found);
    double wallTime = 0;
    ASSERT_TRUE(second->answer(evaluation, &batch, 0, wallTime));
    EXPECT_EQ(batch.values[0][0], 9.0);

    ASSERT_TRUE(first->finishRun(23, "Maximum number of iterations reached", "{}"));
    std::vector<StoredRun> runs;
    // A third connection, opened while the other two are still open, reads what they have
    // committed. Passing 0 lists both runs.
    ASSERT_TRUE(openStore(path("study.db"))->listRuns(0, runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].designs, 8);
    EXPECT_EQ(runs[0].status, 23);
    EXPECT_FALSE(runs[0].endedAt.empty());
    EXPECT_EQ(runs[1].settings.method, "siman");
    EXPECT_EQ(runs[1].designs, 2);
    EXPECT_TRUE(runs[1].endedAt.empty());
    // The runs differ in method, parameters and seed but share the problem, so the fingerprint
    // doesn't depend on the settings.
    EXPECT_EQ(runs[0].fingerprint, runs[1].fingerprint);
}

}  // namespace
