// Runs the varno executable as a user would, on the shipped example problems.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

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
         "--seed 5 -p populationSize=40 -p stoppingStepwidth=1e-7 -p "
         "maximumNumberOfIterations=2000",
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
        const RunOutcome r =
            run(example(c.problem), std::string("-m ") + c.method + " " + c.arguments);
        ASSERT_EQ(r.exitStatus, 0) << c.problem << " " << c.method << ": " << r.standardError;
        ASSERT_TRUE(r.result["objective"].is_number()) << r.result.dump();
        const double objective = r.result["objective"];
        EXPECT_NEAR(objective, c.optimum, c.relativeTolerance * c.optimum)
            << c.problem << " " << c.method << ": " << r.result.dump();
    }
}

TEST_F(Runner, ParallelJobsGiveTheSameResultAndHistoryMatchesTheCounter) {
    const std::string args = "-m de --seed 11 -p maximumNumberOfIterations=40 -p populationSize=16";
    const RunOutcome serial =
        run(example("pressure_vessel.json"), args + " -j 1 --history " + quote(path("h1.csv")));
    ASSERT_EQ(serial.exitStatus, 0) << serial.standardError;
    const RunOutcome parallel =
        run(example("pressure_vessel.json"), args + " -j 4 --history " + quote(path("h4.csv")));
    ASSERT_EQ(parallel.exitStatus, 0) << parallel.standardError;
    EXPECT_EQ(serial.result, parallel.result);
    EXPECT_EQ(read(path("h1.csv")), read(path("h4.csv")));

    std::ifstream history(path("h1.csv"));
    std::string line;
    long rows = -1;  // the header is not a design
    while (std::getline(history, line)) ++rows;
    EXPECT_EQ(rows, serial.result["designsEvaluated"].get<long>());
    // One batch of 16 designs per iteration.
    EXPECT_EQ(rows, 16 * serial.result["batchesEvaluated"].get<long>());
}

TEST_F(Runner, CommandEvaluationRunsTheShippedProgram) {
    const RunOutcome r =
        run(example("cantilever.json"), "-m siman --seed 4 -p maximumOfEvaluations=30 -j 3");
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_EQ(r.result["designsEvaluated"], 30);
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
    const RunOutcome r = run(
        circle, "-m nlpql -p maximumNumberOfIterations=50 --history " + quote(path("history.csv")));
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_NEAR(r.result["objective"].get<double>(), -2.0, 1e-8) << r.result.dump();
    EXPECT_NEAR(r.result["constraints"]["radius"].get<double>(), 2.0, 2e-7) << r.result.dump();
    std::ifstream history(path("history.csv"));
    std::string header;
    std::getline(history, header);
    EXPECT_EQ(header, "evaluation,x,y,objective,objective_status,radius,radius_status");
}

// A one-variable problem file around the given variable and objective.
std::string oneVariable(const std::string& variable, const std::string& objective = "x") {
    return R"({"variables": [)" + variable + R"(], "objective": ")" + objective + R"("})";
}

// Every refusal names what was wrong and exits 2 for the input, 1 for a run that went wrong.
TEST_F(Runner, BadInputNamesWhatWasWrong) {
    const std::string unit = R"({"name": "x", "kind": "real", "low": 0, "high": 1})";
    const std::string broken =
        write("broken.json", oneVariable(R"({"name": "x", "kind": "real", "low": 0})"));
    const std::string unknown = write("unknown.json", oneVariable(unit, "x + y"));
    const std::string stepZero =
        write("step0.json",
              oneVariable(R"({"name": "x", "kind": "stepped", "low": 0, "high": 1, "step": 0})"));
    const std::string stepNegative = write(
        "stepneg.json",
        oneVariable(R"({"name": "x", "kind": "stepped", "low": 0, "high": 1, "step": -0.5})"));
    const std::string overflow =
        write("overflow.json",
              "{\"variables\": [\n" +
                  std::string(R"({"name": "x", "kind": "real", "low": 0, "high": 1e400}])") +
                  "\n, \"objective\": \"x\"}");
    const std::string reserved =
        write("reserved.json",
              oneVariable(R"({"name": "_e", "kind": "real", "low": 0, "high": 1})", "_e"));
    const std::string longName = std::string(101, 'v');
    const std::string tooLong =
        write("long.json",
              oneVariable(R"({"name": ")" + longName + R"(", "kind": "real", "low": 0, "high": 1})",
                          longName));
    std::string hugeFormula = "x";
    for (int k = 0; k < 1000; ++k) hugeFormula += " + x";
    const std::string huge = write("huge.json", oneVariable(unit, hugeFormula + " + D"));
    const std::string typo =
        write("typo.json",
              oneVariable(R"({"name": "x", "kind": "real", "low": 0, "high": 1, "strat": 0.5})"));
    const std::string typoTop =
        write("typotop.json", R"({"variables": [)" + unit + R"(], "objectve": "x"})");
    const std::string withNul =
        write("nul.json", oneVariable(unit) + std::string(1, '\0') + "garbage");
    const std::string trailing = write("trailing.json", oneVariable(unit) + "garbage");
    const std::string nan = write("nan.json", oneVariable(unit, "sqrt(-1 - x)"));
    // Variables the mixed-integer method refuses when it prepares its run.
    const std::string offGrid = write(
        "offgrid.json",
        R"({"variables": [)" + unit +
            R"(, {"name": "s", "kind": "stepped", "low": 0, "high": 1, "step": 0.3, "start": 0.5}], "objective": "x + s"})");
    const std::string singleValue =
        write("single.json",
              R"({"variables": [)" + unit +
                  R"(, {"name": "s", "kind": "list", "values": [2]}], "objective": "x + s"})");
    const std::string singleString =
        write("singlestring.json",
              R"({"variables": [)" + unit +
                  R"(, {"name": "s", "kind": "string", "values": ["a"]}], "objective": "x + s"})");
    const std::string failing = write(
        "failing.json", R"({"command": ["sh", "-c", "echo garbage; exit 3"], "variables": [)" +
                            unit + R"(], "objective": "f"})");
    const std::string crashing =
        write("crashing.json", R"({"command": ["sh", "-c", "kill -SEGV $$"], "variables": [)" +
                                   unit + R"(], "objective": "f"})");
    const std::string pv = example("pressure_vessel.json");
    const struct {
        const char* name;
        std::string problem;
        std::string arguments;
        int exitStatus;
        std::string expected;
    } cases[] = {
        {"missing field", broken, "-m siman", 2, "variables[0]: missing field \"high\""},
        {"unknown name", unknown, "-m siman", 2,
         "objective: unknown variable name \"y\" at position 4 of \"x + y\" (the variables: x)"},
        {"unknown method", pv, "-m simplex", 2, "unknown method"},
        {"bad parameter", pv, "-m siman -p maximumOfEvaluations=0", 2,
         "Invalid maximum of evaluations (status 40), valid: >= 1"},
        {"bad parameter range", pv, "-m sevol -p sexuality=7", 2, "valid: "},
        {"no such file", path("none.json"), "-m siman", 2, "cannot be opened"},
        {"folder as problem", folder, "-m siman", 2, ": is a folder, not a problem file"},
        {"number overflow", overflow, "-m siman", 2, "overflow.json: not valid JSON at line 2"},
        {"zero step", stepZero, "-m de", 2, "variables[0].step (x): the step must be positive"},
        {"negative step", stepNegative, "-m arm", 2,
         "variables[0].step (x): the step must be positive"},
        {"reserved name", reserved, "-m siman", 2, "\"_e\" cannot be a formula variable"},
        {"long name", tooLong, "-m siman", 2, "is longer than 100 characters"},
        {"long formula", huge, "-m siman", 2, "unknown variable name \"D\""},
        {"unknown variable key", typo, "-m siman", 2,
         "unknown field \"strat\" (did you mean \"start\"?)"},
        {"unknown top-level key", typoTop, "-m siman", 2,
         "unknown field \"objectve\" (did you mean \"objective\"?)"},
        {"bytes after a NUL", withNul, "-m siman", 2, "a NUL byte at line 1"},
        {"bytes after the document", trailing, "-m siman", 2, "not valid JSON"},
        {"unknown option", pv, "--bogus", 2, "--bogus"},
        {"jobs out of range", pv, "-j 0", 2, "--jobs"},
        {"work folder of a method without files", pv, "-m siman --work-dir " + quote(folder), 2,
         "the method siman keeps no files"},
        {"missing work folder", example("tube_frame.json"),
         "-m mip --work-dir " + quote(path("none")), 2,
         "Unusable working directory " + path("none") + ": No such file or directory"},
        {"stepped start off the grid", offGrid, "-m mip", 1, "the run ended with status 82"},
        {"list of one value", singleValue, "-m mip", 1,
         "status 82: There are value sets containing none or only one value (if one: the design "
         "variable can be fixed in the original problem)!"},
        {"string list of one value", singleString, "-m mip", 1, "the run ended with status 8"},
        {"objective never a number", nan, "-m de -p maximumNumberOfIterations=3", 1,
         "no design was evaluated successfully (24 evaluated); the first failure: objective is not "
         "a number"},
        {"program failing", failing, "-m siman -p maximumOfEvaluations=5", 1,
         "the first failure: the program exited with status 3"},
        {"program crashing", crashing, "-m arm -p maximumNumberOfIterations=1", 1,
         "the first failure: the program was ended by signal 11"},
        {"unwritable history", pv, "-m siman --history " + quote(path("none/h.csv")), 1,
         "cannot write the history file " + path("none/h.csv")},
        {"full history", pv, "-m siman --history /dev/full", 1,
         "cannot write the history file /dev/full: No space left on device"},
        {"full log", pv, "-m siman -l /dev/full", 1,
         "cannot write the log file /dev/full: No space left on device"},
    };
    for (const auto& c : cases) {
        const RunOutcome r = run(c.problem, c.arguments);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.name << ": " << r.standardError;
        EXPECT_NE(r.standardError.find(c.expected), std::string::npos)
            << c.name << ": " << r.standardError.substr(0, 2000);
        // A message quotes a formula in part, never whole.
        EXPECT_LT(r.standardError.size(), 2000u) << c.name;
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

// What the runner accepts: integral integer bounds written as reals, real bounds beyond an
// int, and a seed for every method, used or not.
TEST_F(Runner, AcceptsWhatIsValid) {
    const std::string integral = write(
        "integral.json",
        oneVariable(R"({"name": "x", "kind": "integer", "low": 1.0, "high": 4.0, "start": 2.0})"));
    const std::string wide = write(
        "wide.json",
        oneVariable(R"({"name": "x", "kind": "real", "low": -1e10, "high": 1e10, "start": 5})",
                    "(x - 3)^2"));
    const struct {
        std::string problem;
        std::string arguments;
    } cases[] = {
        {integral, "-m siman --seed 2 -p maximumOfEvaluations=50"},
        {wide, "-m de --seed 2 -p maximumNumberOfIterations=3"},
        {example("pressure_vessel.json"), "-m nlpql --seed 7"},
        {example("tube_frame.json"), "-m mip --seed 7"},
    };
    for (const auto& c : cases) {
        const RunOutcome r = run(c.problem, c.arguments);
        EXPECT_EQ(r.exitStatus, 0) << c.arguments << ": " << r.standardError;
        EXPECT_TRUE(r.result["objective"].is_number()) << r.result.dump();
    }
}

// --max-evaluations stops every method once that many designs are evaluated: the history holds
// exactly that many rows, and the run is a success that says why it ended.
TEST_F(Runner, TheEvaluationBudgetStopsEveryMethod) {
    constexpr long kBudget = 17;
    const std::pair<const char*, const char*> methods[] = {
        {"de", "tube_frame.json"},         {"sevol", "tube_frame.json"},
        {"siman", "tube_frame.json"},      {"arm", "pressure_vessel.json"},
        {"nlpql", "pressure_vessel.json"}, {"mip", "tube_frame.json"}};
    for (const auto& [method, problem] : methods) {
        const RunOutcome r = run(
            example(problem), std::string("-m ") + method + " --seed 1 --max-evaluations " +
                                  std::to_string(kBudget) + " --history " + quote(path("h.csv")));
        const std::string label = std::string(method) + ": " + r.standardError;
        // A method may end on its own before the budget; none may go past it.
        ASSERT_EQ(r.exitStatus, 0) << label;
        const long evaluated = r.result["designsEvaluated"];
        EXPECT_LE(evaluated, kBudget) << label;
        std::ifstream history(path("h.csv"));
        std::string line;
        long rows = -1;
        while (std::getline(history, line)) ++rows;
        EXPECT_EQ(rows, evaluated) << label;
        if (r.result["status"] == 16) {
            EXPECT_EQ(evaluated, kBudget) << label;
            EXPECT_EQ(r.result["message"], "evaluation budget reached") << label;
        }
    }
    // DE evaluates 8-design batches: the budget cuts the third batch short.
    const RunOutcome de = run(example("tube_frame.json"), "-m de --seed 1 --max-evaluations 17");
    EXPECT_EQ(de.result["status"], 16);
}

// A method that ends at its own limit says which parameter to raise.
TEST_F(Runner, AnEndAtTheMethodsLimitNamesTheParameter) {
    const RunOutcome r =
        run(example("pressure_vessel.json"), "-m de --seed 1 -p maximumNumberOfIterations=2", "");
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_EQ(r.result["status"], 23);
    // -q silences the note: run again without it.
    const std::string command =
        std::string(VARNO_CLI) + " " + quote(example("pressure_vessel.json")) +
        " -m de --seed 1 -p maximumNumberOfIterations=2 > /dev/null 2> " + quote(path("note.txt"));
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(read(path("note.txt")).find("raise -p maximumNumberOfIterations"), std::string::npos);
    EXPECT_TRUE(r.standardError.empty()) << r.standardError;
}

// True once no process has this id any more, or it is only a zombie awaiting its reaper.
bool processEnded(pid_t pid) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

pid_t pidIn(const std::string& file) {
    std::ifstream input(file);
    pid_t pid = 0;
    input >> pid;
    return pid;
}

// An evaluation program that leaves a child running in the background, writing the child's
// pid to a file: the runner ends it with the evaluation.
TEST_F(Runner, NoEvaluationLeavesAProcessBehind) {
    const std::string problem =
        write("background.json", R"({"command": ["sh", "-c", "sleep 60 & echo $! > )" +
                                     path("child.pid") + R"(; echo '{\"f\": 1}'"],
      "variables": [{"name": "x", "kind": "real", "low": 0, "high": 1}], "objective": "f"})");
    const RunOutcome r = run(problem, "-m siman -p maximumOfEvaluations=1");
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    const pid_t child = pidIn(path("child.pid"));
    ASSERT_GT(child, 0);
    EXPECT_TRUE(processEnded(child));
}

// SIGINT and SIGTERM while an evaluation hangs: every running evaluation ends, the result holds
// what the run had, and the exit status says which signal it was.
TEST_F(Runner, ASignalEndsTheEvaluationsAndKeepsTheResult) {
    // The first design is evaluated at once; the second one hangs until it is ended.
    const std::string program = "if [ -e " + path("first") + " ]; then echo $$ > " +
                                path("hanging.pid") + "; exec sleep 60; fi; touch " +
                                path("first") + "; echo '{\\\"f\\\": 2}'";
    const std::string problem =
        write("hanging.json", R"({"command": ["sh", "-c", ")" + program + R"("],
      "variables": [{"name": "x", "kind": "real", "low": 0, "high": 1, "start": 0.5}], "objective": "f"})");
    for (const int signal : {SIGINT, SIGTERM}) {
        std::remove(path("first").c_str());
        std::remove(path("hanging.pid").c_str());
        const std::string command = "exec " + std::string(VARNO_CLI) + " " + quote(problem) +
                                    " -m siman -q -o " + quote(path("result.json")) +
                                    " --history " + quote(path("history.csv")) + " 2> " +
                                    quote(path("stderr.txt"));
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t runner = 0;
        ASSERT_EQ(
            posix_spawn(&runner, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
        pid_t hanging = 0;
        for (int attempt = 0; attempt < 1000 && hanging <= 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            hanging = pidIn(path("hanging.pid"));
        }
        ASSERT_GT(hanging, 0);
        kill(runner, signal);
        int status = 0;
        ASSERT_EQ(waitpid(runner, &status, 0), runner);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << read(path("stderr.txt"));
        EXPECT_TRUE(processEnded(hanging));
        const json result = json::parse(read(path("result.json")));
        EXPECT_EQ(result["status"], 16);
        EXPECT_EQ(result["message"], std::string("Interrupted by ") + sigabbrev_np(signal));
        EXPECT_EQ(result["objective"], 2.0) << result.dump();
        EXPECT_NE(read(path("history.csv")).find("\n1,0.5,2,0\n"), std::string::npos);
    }
}

// The time limit ends an evaluation that hangs; the run ends as a time-limited one.
TEST_F(Runner, TheTimeLimitEndsHangingEvaluations) {
    const std::string problem = write("sleepy.json", R"({"command": ["sh", "-c", "echo $$ > )" +
                                                         path("sleeper.pid") + R"(; exec sleep 60"],
      "variables": [{"name": "x", "kind": "real", "low": 0, "high": 1}], "objective": "f"})");
    for (const char* method : {"siman", "mip"}) {
        const RunOutcome r = run(problem, std::string("-m ") + method + " -t 1");
        EXPECT_EQ(r.result["status"], 17) << method << ": " << r.standardError;
        EXPECT_EQ(r.result["message"], "Time limit exceeded") << method;
        EXPECT_TRUE(processEnded(pidIn(path("sleeper.pid")))) << method;
    }
}

// -q leaves standard error to errors; --eval-stderr collects what the programs write there.
TEST_F(Runner, QuietRunsAndEvaluatorErrorsStayOffTheTerminal) {
    const std::string problem =
        write("noisy.json", R"({"command": ["sh", "-c", "echo noise >&2; echo '{\"f\": 1}'"],
      "variables": [{"name": "x", "kind": "real", "low": 0, "high": 1}], "objective": "f"})");
    const RunOutcome quiet = run(problem, "-m siman -p maximumOfEvaluations=3");
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.standardError, "");
    const RunOutcome collected = run(
        problem, "-m siman -p maximumOfEvaluations=3 --eval-stderr " + quote(path("errors.txt")));
    EXPECT_EQ(collected.exitStatus, 0);
    // Three evaluations; the result reuses the best one's responses.
    EXPECT_EQ(read(path("errors.txt")), "noise\nnoise\nnoise\n");
}

// Without -o the result JSON is all that reaches standard output, whatever the method prints.
TEST_F(Runner, StandardOutputIsTheResultAlone) {
    const std::string command = std::string(VARNO_CLI) + " " + quote(example("tube_frame.json")) +
                                " -m mip --history " + quote(path("h.csv")) + " > " +
                                quote(path("out.json")) + " 2> /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const json result = json::parse(read(path("out.json")));
    EXPECT_TRUE(result["objective"].is_number());
}

// --list-methods and --help-method come from the method table.
TEST_F(Runner, MethodsDescribeTheirParameters) {
    const std::string command =
        std::string(VARNO_CLI) + " --help-method arm > " + quote(path("arm.txt"));
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(read(path("arm.txt")).find("contraction (real, default 0.9, valid >= 0.5 and < 1)"),
              std::string::npos)
        << read(path("arm.txt"));
    const std::string list = std::string(VARNO_CLI) + " --list-methods > " + quote(path("all.txt"));
    ASSERT_EQ(std::system(list.c_str()), 0);
    for (const char* name : {"de:", "sevol:", "siman:", "arm:", "nlpql:", "mip:"})
        EXPECT_NE(read(path("all.txt")).find(name), std::string::npos) << name;
    EXPECT_EQ(WEXITSTATUS(std::system(
                  (std::string(VARNO_CLI) + " --help-method simplex 2> /dev/null").c_str())),
              2);
}

// Eight starts of the mixed-integer method on the tube frame: the file's start stops at 10.18,
// a later start reaches the optimum found by enumerating all 2970 designs; every start is
// reported, and the run is the same with one job or four.
TEST_F(Runner, SeveralStartsFindTheEnumeratedOptimum) {
    const RunOutcome single = run(example("tube_frame.json"), "-m mip");
    ASSERT_EQ(single.exitStatus, 0) << single.standardError;
    const RunOutcome r = run(example("tube_frame.json"), "-m mip --starts 8 --seed 4 -j 4");
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_NEAR(r.result["objective"].get<double>(), 10.0104439, 1e-6) << r.result.dump();
    ASSERT_EQ(r.result["starts"].size(), 8u);
    EXPECT_EQ(r.result["starts"][0]["objective"], single.result["objective"]);
    EXPECT_NE(r.result["bestStart"], 0);
    const RunOutcome serial = run(example("tube_frame.json"), "-m mip --starts 8 --seed 4 -j 1");
    EXPECT_EQ(serial.result, r.result);

    const RunOutcome nlpql = run(example("pressure_vessel.json"),
                                 "-m nlpql --starts 3 --seed 2 -p maximumNumberOfIterations=100");
    ASSERT_EQ(nlpql.exitStatus, 0) << nlpql.standardError;
    EXPECT_NEAR(nlpql.result["objective"].get<double>(), 5804.376, 1e-6 * 5804.376);

    const RunOutcome global = run(example("tube_frame.json"), "-m de --starts 3");
    EXPECT_EQ(global.exitStatus, 2);
    EXPECT_NE(global.standardError.find("several starts are for nlpql, arm and mip"),
              std::string::npos);
}

}  // namespace
