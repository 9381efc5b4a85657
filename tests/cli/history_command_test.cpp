// `varno history`: the store read back as the runner's own history file.
#include <filesystem>

#include "store_fixture.h"

namespace {

class History : public varno::cli::testing::StoreRuns {};

// Both runs go into one store while the runner also writes its own CSV. An export from the store
// must then match that CSV exactly.
TEST_F(History, WritesEachRunAsTheRunnerWroteItsHistoryAndListsTheRuns) {
    // Every kind of variable: string, list, stepped and integer.
    const std::string problem = quote(example("tube_frame.json"));
    const auto first = varno(problem +
                             " -q -m siman --seed 3 -p maximumOfEvaluations=300 -j 3 "
                             "--store study.db --history siman.csv -o result.json");
    ASSERT_EQ(first.exitStatus, 0) << first.standardError;
    // The same store as before, so this becomes run 2 and the latest one.
    const auto second = varno(problem +
                              " -q -m de --seed 3 -p maximumNumberOfIterations=5 "
                              "--store study.db --history de.csv -o result.json");
    ASSERT_EQ(second.exitStatus, 0) << second.standardError;

    const struct {
        const char* arguments;
        const char* history;
    } exports[] = {
        {"--run 1 --csv out.csv", "siman.csv"},
        {"--run 2 --csv out.csv", "de.csv"},
        {"--csv out.csv", "de.csv"},  // the latest run
    };
    for (const auto& e : exports) {
        // The last two exports expect the same content, so a file left over from the one before
        // would hide an export that wrote nothing.
        std::remove(path("out.csv").c_str());
        const auto exported = varno(std::string("history study.db ") + e.arguments);
        ASSERT_EQ(exported.exitStatus, 0) << exported.standardError;
        EXPECT_EQ(read(path("out.csv")), read(path(e.history))) << e.arguments;
    }

    // With neither a run nor a CSV file given, the command lists the runs.
    ASSERT_EQ(varno("history study.db > list.txt").exitStatus, 0);
    std::istringstream list(read(path("list.txt")));
    std::string header, siman, de, rest;
    std::getline(list, header);
    std::getline(list, siman);
    std::getline(list, de);
    // A fourth line must not exist: one header and one line for each of the two runs.
    EXPECT_FALSE(std::getline(list, rest)) << rest;
    EXPECT_NE(header.find("designs"), std::string::npos) << header;
    EXPECT_NE(siman.find("siman"), std::string::npos) << siman;
    // The spaces make 300 match as a whole column; it is the evaluation limit set for the first
    // run.
    EXPECT_NE(siman.find(" 300 "), std::string::npos) << siman;
    EXPECT_NE(de.find(" de "), std::string::npos) << de;
    EXPECT_EQ(de.find("unfinished"), std::string::npos) << de;
}

TEST_F(History, NamesWhatItCannotRead) {
    // Leaves a store with a single run, so that asking for run 2 has to fail.
    ASSERT_EQ(varno(quote(example("pressure_vessel.json")) +
                    " -q -m nlpql --store study.db -o result.json")
                  .exitStatus,
              0);
    write("notes.txt", "not a store\n");
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"history study.db --run 2", "holds no run 2"},
        {"history missing.db", "missing.db: No such file or directory"},
        {"history notes.txt", "not an evaluation store"},
        {"history", "store is required"},
    };
    for (const auto& c : cases) {
        const auto refused = varno(c.arguments);
        EXPECT_NE(refused.exitStatus, 0) << c.arguments;
        EXPECT_NE(refused.standardError.find(c.message), std::string::npos)
            << c.arguments << ": " << refused.standardError;
    }
    // Trying to read a store that is not there must not create it.
    EXPECT_FALSE(std::filesystem::exists(path("missing.db")));
}

}  // namespace
