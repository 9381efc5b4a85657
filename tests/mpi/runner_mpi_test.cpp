// varno --mpi under mpirun against the same run in one process: everything a user sees must
// be the same.
#include <dirent.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "mpi_launch.h"

namespace {

// Whether any process's command line holds `text`.
bool anyProcessMentions(const std::string& text) {
    DIR* processes = opendir("/proc");
    bool found = false;
    while (dirent* entry = processes != nullptr ? readdir(processes) : nullptr) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::string commandLine =
            MpiLaunch::read(std::string("/proc/") + entry->d_name + "/cmdline");
        if (commandLine.find(text) != std::string::npos) found = true;
    }
    if (processes != nullptr) closedir(processes);
    return found;
}

class RunnerMpi : public MpiLaunch {
   protected:
    static std::string example(const std::string& name) {
        return std::string(VARNO_EXAMPLES) + "/" + name;
    }
    // The runner with its result and history in files named after `tag`.
    std::string varno(const std::string& problem,
                      const std::string& arguments,
                      const std::string& tag) {
        return std::string(VARNO_CLI) + " " + quote(problem) + " " + arguments + " -o " +
               quote(path(tag + ".json")) + " --history " + quote(path(tag + ".csv"));
    }
};

TEST_F(RunnerMpi, TheResultHistoryAndProgressOfOneProcess) {
    const struct {
        const char* problem;
        const char* arguments;
        int ranks;
        const char* distributed;  // options of the MPI run besides --mpi
    } cases[] = {
        {"pressure_vessel.json", "-m de --seed 1", 4, ""},
        {"pressure_vessel.json",
         "-m nlpql -p numberOfParallelCalculations=4 -p maximumNumberOfIterations=100", 4, ""},
        // Batches of one design, until the evaluation budget is spent.
        {"pressure_vessel.json", "-m siman --seed 2 -p maximumOfEvaluations=300", 3, ""},
        // Rank 0 alone evaluates on its own threads.
        {"pressure_vessel.json", "-m de --seed 1", 1, "--jobs 3"},
        // Integer, stepped, list and string variables travel between the ranks.
        {"tube_frame.json", "-m de --seed 3 -p maximumNumberOfIterations=30", 4, ""},
        // An external program, two at once on every worker.
        {"cantilever.json",
         "-m arm --seed 2 -p maximumNumberOfIterations=6 -p minimumImprovement=0", 4, "--jobs 2"},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.problem) + " " + c.arguments + " on " + std::to_string(c.ranks);
        const Launch serial =
            run(0, varno(example(c.problem), c.arguments + std::string(" -j 1"), "one"));
        ASSERT_EQ(serial.exitStatus, 0) << what << ": " << serial.errors;
        const Launch distributed = run(
            c.ranks,
            varno(example(c.problem), c.arguments + std::string(" --mpi ") + c.distributed, "mpi"));
        ASSERT_EQ(distributed.exitStatus, 0) << what << ": " << distributed.errors;
        EXPECT_EQ(read(path("mpi.json")), read(path("one.json"))) << what;
        EXPECT_EQ(read(path("mpi.csv")), read(path("one.csv"))) << what;
        EXPECT_EQ(distributed.errors, serial.errors) << what;  // the progress lines
        EXPECT_NE(serial.errors.find("iteration"), std::string::npos) << what;
    }
}

TEST_F(RunnerMpi, TheStoreHoldsTheDesignsOfOneProcess) {
    const std::string problem = example("cantilever.json");
    const std::string arguments = "-m siman --seed 4 -p maximumOfEvaluations=12 -q --store ";
    ASSERT_EQ(run(0, varno(problem, arguments + quote(path("one.db")), "one")).exitStatus, 0);
    const Launch distributed =
        run(3, varno(problem, arguments + quote(path("mpi.db")) + " --mpi", "mpi"));
    ASSERT_EQ(distributed.exitStatus, 0) << distributed.errors;
    const auto designsOf = [&](const std::string& store) {
        run(0, std::string(VARNO_CLI) + " history " + quote(path(store)) + " --csv " +
                   quote(path(store + ".csv")));
        return read(path(store + ".csv"));
    };
    const std::string stored = designsOf("mpi.db");
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 13) << stored;
    EXPECT_EQ(stored, designsOf("one.db"));
    EXPECT_EQ(stored, read(path("mpi.csv")));
}

TEST_F(RunnerMpi, ExitStatusAndMessageOfOneProcess) {
    const struct {
        const char* arguments;
        int exitStatus;
    } cases[] = {
        {"-m nlpql -p maximumNumberOfLineSearches=1 -p maximumNumberOfIterations=2",
         1},                                        // not a regular end
        {"-m siman -p maximumOfEvaluations=0", 2},  // refused parameter
        {"-m simplex", 2},                          // no such method
    };
    for (const auto& c : cases) {
        const std::string problem = example("pressure_vessel.json");
        const Launch serial = run(0, varno(problem, c.arguments + std::string(" -q"), "one"));
        const Launch distributed =
            run(3, varno(problem, c.arguments + std::string(" -q --mpi"), "three"));
        EXPECT_EQ(serial.exitStatus, c.exitStatus) << c.arguments << ": " << serial.errors;
        EXPECT_EQ(distributed.exitStatus, c.exitStatus)
            << c.arguments << ": " << distributed.errors;
        // mpirun adds its own lines about the failed job after the runner's message.
        const std::string message = serial.errors.substr(0, serial.errors.find('\n'));
        EXPECT_EQ(distributed.errors.rfind("varno: ", 0), 0u) << distributed.errors;
        EXPECT_NE(distributed.errors.find(message), std::string::npos)
            << c.arguments << ": " << distributed.errors;
        EXPECT_EQ(read(path("three.json")), read(path("one.json"))) << c.arguments;
    }
}

TEST_F(RunnerMpi, AHangingEvaluationIsEndedByTheTimeoutOnItsRank) {
    // Designs with x above 0.5 never answer. The marker names the folder, so that this
    // test's programs can be told from any other's.
    const std::string marker = "varno-hang-" + folder.substr(folder.rfind('/') + 1);
    write("simulate.awk",
          "#!/usr/bin/awk -f\n"
          "{ split($0, parts, /[:}]/); x = parts[2] + 0 }\n"
          "END {\n"
          "    if (x > 0.5) system(\"sleep 300; : " +
              marker +
              "\")\n"
              "    printf \"{\\\"f\\\": %.17g}\\n\", (x - 0.2) ^ 2\n"
              "}\n");
    std::system(("chmod +x " + quote(path("simulate.awk"))).c_str());
    const std::string problem = write("hang.json", R"({
        "command": ["./simulate.awk"],
        "variables": [{"name": "x", "kind": "real", "low": -1, "high": 1, "start": 0}],
        "objective": "f"})");
    const std::string arguments =
        "-m de --seed 4 -p populationSize=8 -p maximumNumberOfIterations=3 "
        "--eval-timeout 2 -q";
    const Launch serial = run(0, varno(problem, arguments + " -j 8", "one"));
    ASSERT_EQ(serial.exitStatus, 0) << serial.errors;
    const Launch distributed = run(3, varno(problem, arguments + " --mpi -j 4", "three"));
    ASSERT_EQ(distributed.exitStatus, 0) << distributed.errors;
    EXPECT_EQ(read(path("three.json")), read(path("one.json")));
    const std::string history = read(path("three.csv"));
    EXPECT_EQ(history, read(path("one.csv")));
    EXPECT_NE(history.find(",1\n"), std::string::npos) << "no design timed out:\n" << history;
    EXPECT_NE(history.find(",0\n"), std::string::npos) << "every design timed out:\n" << history;
    // Every program that was ended is gone, with nothing of it left running.
    EXPECT_FALSE(anyProcessMentions(marker));
}

TEST_F(RunnerMpi, ARankThatCannotSetItsRunUpEndsTheJobWithItsReason) {
    // One job, two programs: the ranks given a file that does not exist fail to set up.
    const std::string good = example("pressure_vessel.json"), missing = path("none.json");
    const auto job = [&](const std::string& first, const std::string& others) {
        return std::string(VARNO_CLI) + " " + quote(first) + " --mpi -q : -n 2 " + VARNO_CLI + " " +
               quote(others) + " --mpi -q";
    };
    const Launch workerFailed = run(1, job(good, missing));
    EXPECT_EQ(workerFailed.exitStatus, 2);
    EXPECT_NE(workerFailed.errors.find("varno: rank 2: " + missing + ": cannot be opened"),
              std::string::npos)
        << workerFailed.errors;
    EXPECT_NE(workerFailed.errors.find("could not be set up on every rank"), std::string::npos)
        << workerFailed.errors;
    // When rank 0 fails, its reason is the one given.
    const Launch rankZeroFailed = run(1, job(missing, good));
    EXPECT_EQ(rankZeroFailed.exitStatus, 2);
    EXPECT_EQ(rankZeroFailed.errors.rfind(
                  "varno: " + missing + ": cannot be opened: No such file or directory\n", 0),
              0u)
        << rankZeroFailed.errors;
}

TEST_F(RunnerMpi, JobsRunThatManyEvaluationsAtOnceOnEveryWorker) {
    // Every evaluation logs its worker rank's process (its parent) at its start and its end.
    write("simulate.sh",
          "#!/bin/sh\n"
          "cat > /dev/null\n"
          "echo \"$PPID +\" >> " +
              quote(path("log.txt")) +
              "\n"
              "sleep 0.5\n"
              "echo \"$PPID -\" >> " +
              quote(path("log.txt")) +
              "\n"
              "echo '{\"f\": 1}'\n");
    std::system(("chmod +x " + quote(path("simulate.sh"))).c_str());
    const std::string problem = write("jobs.json", R"({
        "command": ["./simulate.sh"],
        "variables": [{"name": "x", "kind": "real", "low": -1, "high": 1}],
        "objective": "f"})");
    const Launch launch = run(
        3, varno(problem, "-m de -p populationSize=12 -p maximumNumberOfIterations=1 --mpi -j 3 -q",
                 "mpi"));
    ASSERT_EQ(launch.exitStatus, 0) << launch.errors;
    std::map<std::string, int> running, most;
    std::istringstream log(read(path("log.txt")));
    for (std::string process, sign; log >> process >> sign;) {
        running[process] += sign == "+" ? 1 : -1;
        most[process] = std::max(most[process], running[process]);
    }
    EXPECT_EQ(most.size(), 2u) << "the workers: " << read(path("log.txt"));
    for (const auto& [process, count] : most) EXPECT_EQ(count, 3) << "rank process " << process;
}

}  // namespace
