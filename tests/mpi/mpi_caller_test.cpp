// OptMethodMpiCaller used directly by a C++ program, on one rank and on several.
#include <sstream>
#include <vector>

#include "mpi_launch.h"

namespace {

struct Row {
    int design;
    std::vector<int> statuses;
};

// The rows "design int real string | value status value status" of a run's output.
std::vector<Row> rowsOf(const std::string& output) {
    std::vector<Row> rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find('|') == std::string::npos) continue;
        std::istringstream fields(line);
        Row row;
        std::string skip, value;  // a value may be "nan", which operator>> does not read
        int status;
        fields >> row.design >> skip >> skip >> skip >> skip;
        while (fields >> value >> status) row.statuses.push_back(status);
        rows.push_back(row);
    }
    return rows;
}

class MpiCaller : public MpiLaunch {
   protected:
    Launch program(int ranks, const std::string& arguments) {
        return run(ranks, std::string(VARNO_CALLER_PROGRAM) + " " + arguments);
    }
};

TEST_F(MpiCaller, AnyNumberOfRanksAndThreadsGivesTheRunOfOneRank) {
    const Launch reference = program(1, "");
    ASSERT_EQ(reference.exitStatus, 0) << reference.errors;
    ASSERT_NE(reference.output.find("status 23 evaluations 192"), std::string::npos)
        << reference.output;
    const struct {
        int ranks;
        const char* arguments;
    } cases[] = {
        {1, "--threads 3 --sleep-ms 2"},
        {2, ""},
        {4, ""},
        {3, "--threads 3 --sleep-ms 2"},  // more threads than some batches have designs
    };
    for (const auto& c : cases) {
        const Launch launch = program(c.ranks, c.arguments);
        EXPECT_EQ(launch.exitStatus, 0)
            << c.ranks << " ranks " << c.arguments << ": " << launch.errors;
        EXPECT_EQ(launch.output, reference.output) << c.ranks << " ranks " << c.arguments;
    }
}

TEST_F(MpiCaller, RankZeroLearnsHowLongEachDesignTookOnItsWorker) {
    // Design d sleeps (d % 3) * 10 ms wherever it is evaluated.
    constexpr double kSleep = 0.010;
    for (const int ranks : {1, 3}) {
        const Launch launch = program(ranks, "--sleep-ms 10 --print-seconds 1");
        ASSERT_EQ(launch.exitStatus, 0) << launch.errors;
        std::istringstream lines(launch.output);
        int batches = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("seconds ", 0) != 0) continue;
            ++batches;
            std::istringstream fields(line.substr(8));
            int design = 0;
            for (double seconds; fields >> seconds; ++design)
                EXPECT_GE(seconds, design % 3 * kSleep) << ranks << " ranks, design " << design;
            EXPECT_EQ(design, 16);
        }
        EXPECT_EQ(batches, 12) << ranks << " ranks";
    }
}

TEST_F(MpiCaller, AFailedEvaluationMarksOnlyItsDesign) {
    // Design 3 throws, design 5 gives a NaN objective: in every batch, on whichever worker.
    const std::string arguments = "--throw-at 3 --nan-at 5";
    const Launch distributed = program(4, arguments);
    ASSERT_EQ(distributed.exitStatus, 0) << distributed.errors;
    EXPECT_EQ(distributed.output, program(1, arguments).output);
    const std::vector<Row> rows = rowsOf(distributed.output);
    ASSERT_EQ(rows.size(), 192u);
    for (const Row& row : rows) {
        const std::vector<int> expected = row.design == 3   ? std::vector<int>{1, 1}
                                          : row.design == 5 ? std::vector<int>{1, 0}
                                                            : std::vector<int>{0, 0};
        EXPECT_EQ(row.statuses, expected) << "design " << row.design;
    }
}

TEST_F(MpiCaller, AStopRequestEndsTheRunOnEveryRank) {
    const Launch distributed = program(3, "--stop-at 2");
    ASSERT_EQ(distributed.exitStatus, 0) << distributed.errors;
    EXPECT_NE(distributed.output.find("status 16 evaluations 16"), std::string::npos)
        << distributed.output;
    EXPECT_EQ(distributed.output, program(1, "--stop-at 2").output);
}

TEST_F(MpiCaller, AWorkerThatDiesEndsTheJobInsteadOfHangingIt) {
    // Also a process that ends with status 0 ends without MPI_Finalize, and mpirun notices.
    for (const int status : {3, 0}) {
        const Launch launch = program(3, "--die-on-rank 2 --die-status " + std::to_string(status));
        EXPECT_NE(launch.exitStatus, 0) << "status " << status;
        EXPECT_NE(launch.exitStatus, 124) << "status " << status << ": the job hung";
        EXPECT_EQ(launch.output.find("status "), std::string::npos) << launch.output;
    }
}

TEST_F(MpiCaller, AWorkerThatCannotServeCostsNoMoreThanTheDesignItWasSent) {
    // Rank 2 declares one constraint more, and refuses the first design it is sent; or it
    // leaves without serving, which rank 0 may learn before or after sending it a design.
    // Either way rank 0 gives it no more, and the other workers evaluate the rest.
    const struct {
        const char* arguments;
        int leastFailed, mostFailed;
    } cases[] = {
        {"--mismatch-on-rank 2", 1, 1},
        {"--leave-on-rank 2", 0, 1},
    };
    for (const auto& c : cases) {
        const Launch launch = program(3, c.arguments);
        ASSERT_EQ(launch.exitStatus, 0) << c.arguments << ": " << launch.errors;
        const std::vector<Row> rows = rowsOf(launch.output);
        EXPECT_EQ(rows.size(), 192u) << c.arguments;
        int failed = 0;
        for (const Row& row : rows)
            if (row.statuses != std::vector<int>{0, 0}) ++failed;
        EXPECT_GE(failed, c.leastFailed) << c.arguments << ":\n" << launch.output;
        EXPECT_LE(failed, c.mostFailed) << c.arguments << ":\n" << launch.output;
    }
}

}  // namespace
