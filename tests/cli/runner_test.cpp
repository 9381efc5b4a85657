// Runs the varno executable as a user would, on the shipped example problems.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;

struct RunOutcome {
    int exitStatus = -1;
    std::string standardError;
    json result;
};

class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/varno_runner_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    static std::string quote(const std::string& text) { return "'" + text + "'"; }
    static std::string example(const std::string& name) {
        return std::string(VARNO_EXAMPLES) + "/" + name;
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    static std::string read(const std::string& file) {
        std::ifstream input(file);
        std::stringstream text;
        text << input.rdbuf();
        return text.str();
    }

    // Runs varno with the problem file and arguments; the result JSON goes to a file.
    RunOutcome run(const std::string& problem,
                   const std::string& arguments,
                   const std::string& environment = "") {
        const std::string command = "cd " + quote(folder) + " && " + environment +
                                    std::string(VARNO_CLI) + " " + quote(problem) + " -q -o " +
                                    quote(path("result.json")) + " " + arguments + " 2> " +
                                    quote(path("stderr.txt"));
        RunOutcome result;
        std::remove(path("result.json").c_str());
        const int status = std::system(command.c_str());
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.standardError = read(path("stderr.txt"));
        const std::string output = read(path("result.json"));
        if (!output.empty()) result.result = json::parse(output);
        return result;
    }
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(path(name)) << text;
        return path(name);
    }
    std::string folder;
};

// The mixed-integer method's files go to a private temporary folder that is gone after the run,
// or stay in the folder given with --work-dir; never into the folder the runner was started in.
TEST_F(Runner, MixedIntegerFilesStayInTheirWorkFolder) {
    const std::string temporary = path("tmp");
    const std::string kept = path("kept");
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(kept.c_str(), 0700), 0);
    const std::string startedIn = folder + "/";
    const RunOutcome scratch = run(example("tube_frame.json"), "-m mip");
    ASSERT_EQ(scratch.exitStatus, 0) << scratch.standardError;
    const RunOutcome scratchAgain =
        run(example("tube_frame.json"), "-m mip", "TMPDIR=" + quote(temporary) + " ");
    ASSERT_EQ(scratchAgain.exitStatus, 0) << scratchAgain.standardError;
    EXPECT_EQ(scratch.result, scratchAgain.result);
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
    for (const char* name : {"IterateOut.out", "SQP_Info.out", ".SQPSTAT"})
        EXPECT_FALSE(std::filesystem::exists(startedIn + name)) << name;

    const RunOutcome keeping = run(example("tube_frame.json"), "-m mip --work-dir " + quote(kept));
    ASSERT_EQ(keeping.exitStatus, 0) << keeping.standardError;
    EXPECT_EQ(keeping.result, scratch.result);
    // The frame's variables are all discrete: no SQP subproblem, so no SQP_Info.out.
    EXPECT_TRUE(std::filesystem::exists(kept + "/IterateOut.out"));
}

// Known optima: the pressure vessel where its length may reach 240 (its thickness constraints,
// the volume and the length bound are active there), the cantilever at its smallest width, the
// tube frame from enumerating all 2970 designs. The mixed-integer method searches locally: from
// the file's start it stops at a design within 2 % of the enumerated optimum.
struct Solve {
    const char* problem;
    const char* method;
    const char* arguments;
    double optimum;
    double relativeTolerance;
};

TEST_F(Runner, MethodsReachTheKnownOptimaOfTheExamples) {
    const Solve cases[] = {
        {"pressure_vessel.json", "de",
         "--seed 5 -p populationSize=40 -p stoppingStepwidth=1e-7 -p maximumNumberOfIterations=2000",
         5804.376, 1e-4},
        {"pressure_vessel.json", "nlpql", "-p maximumNumberOfIterations=100", 5804.376, 1e-6},
        {"cantilever.json", "nlpql", "-p maximumNumberOfIterations=100 -j 2", 1967.2, 1e-3},
        {"cantilever.json", "arm",
         "--seed 2 -p maximumNumberOfIterations=40 -p minimumImprovement=0 -j 8", 1967.2, 2e-3},
        {"tube_frame.json", "mip", "", 10.0104439, 0.02},
        {"tube_frame.json", "de", "--seed 3 -p maximumNumberOfIterations=300", 10.0104439, 0.01},
        {"tube_frame.json", "sevol", "--seed 3 -p maximumNumberOfIterations=300", 10.0104439, 0.01},
        {"tube_frame.json", "siman", "--seed 3 -p maximumOfEvaluations=20000", 10.0104439, 1e-6},
    };
    for (const Solve& c : cases) {
        const RunOutcome r = run(example(c.problem), std::string("-m ") + c.method + " " + c.arguments);
        ASSERT_EQ(r.exitStatus, 0) << c.problem << " " << c.method << ": " << r.standardError;
        ASSERT_TRUE(r.result["objective"].is_number()) << r.result.dump();
        const double objective = r.result["objective"];
        EXPECT_NEAR(objective, c.optimum, c.relativeTolerance * c.optimum)
            << c.problem << " " << c.method << ": " << r.result.dump();
    }
}

TEST_F(Runner, ParallelJobsGiveTheSameResultAndHistoryMatchesTheCounter) {
    const std::string args = "-m de --seed 11 -p maximumNumberOfIterations=40 -p populationSize=16";
    const RunOutcome serial = run(example("pressure_vessel.json"), args + " -j 1 --history " +
                                                                quote(path("h1.csv")));
    ASSERT_EQ(serial.exitStatus, 0) << serial.standardError;
    const RunOutcome parallel = run(example("pressure_vessel.json"), args + " -j 4 --history " +
                                                                  quote(path("h4.csv")));
    ASSERT_EQ(parallel.exitStatus, 0) << parallel.standardError;
    EXPECT_EQ(serial.result, parallel.result);
    EXPECT_EQ(read(path("h1.csv")), read(path("h4.csv")));

    std::ifstream history(path("h1.csv"));
    std::string line;
    long rows = -1;  // the header is not a design
    while (std::getline(history, line)) ++rows;
    EXPECT_EQ(rows, serial.result["evaluations"].get<long>());
    EXPECT_EQ(rows, serial.result["designsEvaluated"].get<long>());
}

TEST_F(Runner, CommandEvaluationRunsTheShippedProgram) {
    const RunOutcome r = run(example("cantilever.json"), "-m siman --seed 4 -p maximumOfEvaluations=30 -j 3");
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_EQ(r.result["evaluations"], 30);
    EXPECT_TRUE(r.result["constraints"]["stress"].is_number());
    EXPECT_LE(r.result["constraints"]["stress"].get<double>(), 160 * (1 + 1e-6));
}

// min x + y on the circle x^2 + y^2 = 2 stated with "equal": the optimum -2, the constraint's
// response at its value in the result and a column of its own in the history.
TEST_F(Runner, AnEqualityConstraintIsHonoured) {
    const std::string circle = write("circle.json", R"({
      "variables": [{"name": "x", "kind": "real", "low": -2, "high": 2, "start": 0.5},
                    {"name": "y", "kind": "real", "low": -2, "high": 2, "start": 1.5}],
      "objective": "x + y",
      "constraints": [{"name": "radius", "formula": "x^2 + y^2", "equal": 2}]
    })");
    const RunOutcome r = run(circle, "-m nlpql -p maximumNumberOfIterations=50 --history " +
                                         quote(path("history.csv")));
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_NEAR(r.result["objective"].get<double>(), -2.0, 1e-8) << r.result.dump();
    EXPECT_NEAR(r.result["constraints"]["radius"].get<double>(), 2.0, 2e-7) << r.result.dump();
    std::ifstream history(path("history.csv"));
    std::string header;
    std::getline(history, header);
    EXPECT_EQ(header, "evaluation,x,y,objective,objective_status,radius,radius_status");
}

TEST_F(Runner, BadInputNamesWhatWasWrong) {
    const std::string broken = write("broken.json", R"({"variables": [{"name": "x", "kind": "real", "low": 0}], "objective": "x"})");
    const std::string unknown = write("unknown.json", R"({"variables": [{"name": "x", "kind": "real", "low": 0, "high": 1}], "objective": "x + y"})");
    const struct {
        const char* name;
        std::string problem;
        std::string arguments;
        std::string expected;
    } cases[] = {
        {"missing field", broken, "-m siman", "variables[0]: missing field \"high\""},
        {"unknown name", unknown, "-m siman", "objective: Unexpected token \"y\""},
        {"unknown method", example("pressure_vessel.json"), "-m simplex", "unknown method"},
        {"bad parameter", example("pressure_vessel.json"), "-m siman -p maximumOfEvaluations=0",
         "Invalid maximum of evaluations"},
        {"no such file", path("none.json"), "-m siman", "cannot be opened"},
        {"work folder of a method without files", example("pressure_vessel.json"),
         "-m siman --work-dir " + quote(folder), "the method siman keeps no files"},
        {"missing work folder", example("tube_frame.json"), "-m mip --work-dir " + quote(path("none")),
         "Unusable working directory " + path("none") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const RunOutcome r = run(c.problem, c.arguments);
        EXPECT_NE(r.exitStatus, 0) << c.name;
        EXPECT_NE(r.standardError.find(c.expected), std::string::npos)
            << c.name << ": " << r.standardError;
    }
}

// A run that cannot allocate its population is not bad input: the runner ends with 1 and the
// method's message. The address space is limited so that the population fails on any machine;
// AddressSanitizer reserves more than the limit, so the sanitizer build leaves this out.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(Runner, AllocationFailureEndsWithStatusOneAndTheMessage) {
    const RunOutcome outcome = run(example("pressure_vessel.json"),
                                   "-m de -p populationSize=300000000", "ulimit -v 1500000 && ");
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.standardError.find(
                  "varno: the run ended with status 84: Memory allocation failure"),
              std::string::npos)
        << outcome.standardError;
}
#endif

}  // namespace
