/*
 * Tests the two ways of computing a design's responses: formulas evaluated in the process, and an
 * external program that reads the design as JSON and prints its responses. Helpers build a small
 * problem with one objective and one constraint, so response 0 is the objective and response 1 the
 * constraint. The tests then pass a `Design` and a `Responses` to `evaluate` and look at the
 * values and at the separate validity flag of each response. Program tests write shell scripts
 * into a temporary folder that lasts for one test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

#include "varno/command_evaluator.h"
#include "varno/formula_evaluator.h"

namespace {

using nlohmann::json;
using namespace varno::cli;

// `x` may go down to -1 so that a constraint such as sqrt(x) can fail inside the allowed range.
ProblemSpec formulaProblem(const std::string& objective, const std::string& constraint) {
    return parseProblem(json{
        {"variables",
         json::array({{{"name", "x"}, {"kind", "real"}, {"low", -1}, {"high", 1}},
                      {{"name", "colour"}, {"kind", "string"}, {"values", {"red", "green"}}}})},
        {"objective", objective},
        {"constraints", json::array({{{"name", "g"}, {"formula", constraint}, {"upper", 0}}})}});
}

// Flags start at 0, so a response counts as valid only after an evaluator has set its flag.
Responses emptyResponses(std::size_t count) {
    Responses responses;
    responses.values.assign(count, 0.0);
    responses.valid.assign(count, 0);
    return responses;
}

TEST(FormulaEvaluator, EvaluatesOverVariableNamesPerWorker) {
    const ProblemSpec spec = formulaProblem("x^2 + 10*colour", "sqrt(x)");
    FormulaEvaluator evaluator(spec, 3);
    Design design{{0.5, 1.0}, {nullptr, "green"}};
    Responses responses = emptyResponses(2);
    // Index 2 is the last one for an evaluator built with 3.
    evaluator.evaluate(design, responses, 2);
    // The string variable enters the formula as its number: 0.5^2 + 10 * 1 = 10.25, where 1 is the
    // zero-based position of "green".
    EXPECT_DOUBLE_EQ(responses.values[0], 10.25);
    EXPECT_TRUE(responses.valid[0]);
    EXPECT_TRUE(responses.valid[1]);
    // sqrt of a negative number is NaN: that response fails, the other stays valid.
    design.numbers[0] = -0.5;
    evaluator.evaluate(design, responses, 0);
    EXPECT_TRUE(responses.valid[0]);
    EXPECT_FALSE(responses.valid[1]);
}

TEST(FormulaEvaluator, UnknownNamesAndSyntaxErrorsNameTheFormula) {
    const struct {
        const char* objective;
        const char* constraint;
        const char* expected;
    } cases[] = {
        {"x + y", "x", "objective"},
        {"x", "x * (2", "constraints[0].formula (g)"},
        {"x", "undefinedFunction(x)", "constraints[0].formula (g)"},
    };
    for (const auto& c : cases) {
        try {
            FormulaEvaluator evaluator(formulaProblem(c.objective, c.constraint), 1);
            // Reached only when the constructor accepts the bad formula, as errors are expected
            // there and not at evaluation.
            ADD_FAILURE() << c.objective << " / " << c.constraint;
        } catch (const FormulaError& error) {
            // `rfind` with position 0 matches only at the start, so the message has to begin with
            // the formula's place in the problem.
            EXPECT_EQ(std::string(error.what()).rfind(c.expected, 0), 0u) << error.what();
            EXPECT_NE(std::string(error.what()).find("position"), std::string::npos);
        }
    }
}

// Writes an executable script into a fresh temporary folder.
class ScriptFolder : public ::testing::Test {
   protected:
    void SetUp() override {
        // A writable array, because `mkdtemp` replaces the X characters in place.
        char pattern[] = "/tmp/varno_cli_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = folder + "/" + name;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before anything runs it.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
        return path;
    }
    ProblemSpec commandProblem(const std::string& program) {
        ProblemSpec spec = parseProblem(
            json{{"command", {program}},
                 {"variables",
                  json::array({{{"name", "x"}, {"kind", "real"}, {"low", 0}, {"high", 1}},
                               {{"name", "n"}, {"kind", "integer"}, {"low", 0}, {"high", 9}}})},
                 {"objective", "cost"},
                 {"constraints", json::array({{{"name", "load"}, {"upper", 1}}})}});
        spec.baseDirectory = folder;
        return spec;
    }
    std::string folder;
};

TEST_F(ScriptFolder, CommandReceivesTheDesignAndReturnsResponses) {
    // Echoes the input into a file and answers with fixed responses.
    const std::string program = script("sim",
                                       "cat > \"$(dirname \"$0\")/input.json\"\n"
                                       "echo '{\"cost\": 4.5, \"load\": 0.25}'");
    const ProblemSpec spec = commandProblem(program);
    CommandEvaluator evaluator(spec, 10);
    Responses responses = emptyResponses(2);
    // The text entries are null because neither `x` nor `n` is a string variable.
    evaluator.evaluate(Design{{0.5, 3}, {nullptr, nullptr}}, responses, 0);
    EXPECT_TRUE(responses.valid[0] && responses.valid[1]);
    EXPECT_EQ(responses.values[0], 4.5);
    EXPECT_EQ(responses.values[1], 0.25);
    std::ifstream input(folder + "/input.json");
    const json sent = json::parse(input);
    EXPECT_EQ(sent["x"], 0.5);
    // JSON equality compares numbers by value, so this holds for 3 as well as 3.0.
    EXPECT_EQ(sent["n"], 3);
}

TEST_F(ScriptFolder, FailingOrMalformedCommandsMarkResponsesFailed) {
    const struct {
        const char* name;
        const char* body;
        bool costValid, loadValid;
    } cases[] = {
        {"exit1", "echo '{\"cost\": 1, \"load\": 0}'; exit 1", false, false},
        {"garbage", "echo 'not json'", false, false},
        {"array", "echo '[1, 2]'", false, false},
        {"missing", "echo '{\"cost\": 2}'", true, false},
        {"text", "echo '{\"cost\": \"high\", \"load\": 0.5}'", false, true},
        {"noread", "exec echo '{\"cost\": 1, \"load\": 0}'", true, true},
    };
    // The cases separate failures of the whole run from those of one response: exit status 1 voids
    // even well-formed output, while a missing or non-numeric key fails that key alone. "noread"
    // exits without reading its input, which must not count as a failure.
    for (const auto& c : cases) {
        CommandEvaluator evaluator(commandProblem(script(c.name, c.body)), 10);
        Responses responses = emptyResponses(2);
        // Flags start at 1 here, so an expected false shows that the evaluator cleared the flag
        // itself.
        responses.valid.assign(2, 1);
        evaluator.evaluate(Design{{0.5, 3}, {nullptr, nullptr}}, responses, 0);
        EXPECT_EQ(bool(responses.valid[0]), c.costValid) << c.name;
        EXPECT_EQ(bool(responses.valid[1]), c.loadValid) << c.name;
    }
    // A program that does not exist fails the design, not the run.
    CommandEvaluator missing(commandProblem(folder + "/does-not-exist"), 10);
    Responses responses = emptyResponses(2);
    missing.evaluate(Design{{0.5, 3}, {nullptr, nullptr}}, responses, 0);
    EXPECT_FALSE(responses.valid[0]);
}

TEST_F(ScriptFolder, HangingCommandsAreKilledAtTheTimeout) {
    // The child leaves a grandchild holding the output open; both must go.
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"sleeper", "sleep 30"},
        {"forker", "sleep 30 &\nwait"},
        {"closer", "exec >&-\nsleep 30"},
    };
    // "closer" shuts its standard output and sleeps on, so the end of the output must not be taken
    // for the end of the program.
    for (const auto& c : cases) {
        // A steady clock, so that a change of the system time cannot distort the measurement.
        const auto start = std::chrono::steady_clock::now();
        const auto run = CommandEvaluator::runProgram({script(c.name, c.body)}, "{}", 0.3);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(run.timedOut) << c.name;
        // Far below the 30 s the program would take: the time-out ended it.
        EXPECT_LT(seconds, 20.0) << c.name;
    }
}

TEST_F(ScriptFolder, ArgumentsAreNeverShellSyntax) {
    const std::string marker = folder + "/injected";
    const auto run = CommandEvaluator::runProgram({"/bin/echo", "; touch " + marker}, "", 5);
    EXPECT_EQ(run.exitStatus, 0);
    // `echo` prints the whole argument back. A shell would have split it at the semicolon, printed
    // an empty line and created the marker file.
    EXPECT_EQ(run.output, "; touch " + marker + "\n");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

}  // namespace
