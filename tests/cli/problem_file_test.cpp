/*
 * Checks how a JSON problem description becomes a checked specification and then an optimization
 * problem, and what the error text says when a description is refused. The tests take a fresh copy
 * of one valid document, change a field or two, and pass it to parseProblem; accepted
 * specifications may go on to createProblem, which makes checks of its own. Messages are compared
 * by fragment, so wording around the field path may change freely. The file-reading test goes
 * through loadProblemFile instead, and the excess test fills in a constraint by hand without
 * parsing.
 */
#include "varno/problem_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "problem/OptOptimizationProblem.h"

namespace {

using nlohmann::json;
using varno::cli::parseProblem;
using varno::cli::ProblemFileError;

// The tests address this document by position: variable 0 is the real x, variable 1 the integer k
// with a start, and constraint 0 is bounded by "upper" alone. Reordering entries or adding a bound
// here changes what the edited copies test.
json validProblem() {
    return json::parse(R"({
      "variables": [{"name": "x", "kind": "real", "low": 0, "high": 1},
                    {"name": "k", "kind": "integer", "low": 0, "high": 4, "start": 2}],
      "objective": "x^2 + k",
      "constraints": [{"name": "g", "formula": "x + k", "upper": 3}]
    })");
}

TEST(ProblemFile, ValidFileBuildsTheProblem) {
    const auto spec = parseProblem(validProblem());
    ASSERT_EQ(spec.variables.size(), 2u);
    EXPECT_FALSE(spec.usesCommand());
    // createProblem hands over a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<OptOptimizationProblem> problem(spec.createProblem());
    EXPECT_NE(problem, nullptr);
}

TEST(ProblemFile, ErrorsNameTheField) {
    struct Case {
        const char* name;
        const char* pointer;  // JSON pointer of the value to replace
        json value;
        const char* expected;  // part of the message
    } cases[] = {
        {"kind", "/variables/1/kind", "complex", "variables[1].kind: unknown kind \"complex\""},
        {"bound type", "/variables/0/low", "zero", "variables[0].low: expected a number"},
        {"integer bound", "/variables/1/high", 2.5, "variables[1].high: expected an integer"},
        // 2^64 - 1 is held unsigned and would read as -1 if converted to a signed integer.
        {"unsigned integer bound", "/variables/1/low", 18446744073709551615ULL,
         "variables[1].low: integer out of range"},
        {"integer start", "/variables/1/start", 2147483648LL,
         "variables[1].start: integer out of range"},
        {"name", "/variables/0/name", "2x", "variables[0].name"},
        {"duplicate", "/variables/1/name", "x", "variables[1].name: \"x\" is used twice"},
        {"constraint bound", "/constraints/0/upper", json::array(), "constraints[0].upper"},
        {"objective", "/objective", 3, "objective: expected a string"},
        {"variables", "/variables", json::array(), "variables: expected a non-empty array"},
        {"command", "/command", "run.sh", "command: expected a non-empty array"},
    };
    for (const Case& c : cases) {
        json document = validProblem();
        // Indexing with a JSON pointer replaces an existing value and creates a missing member.
        // The "/command" row depends on the latter, since the valid document has no command.
        document[json::json_pointer(c.pointer)] = c.value;
        try {
            parseProblem(document);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ProblemFileError& error) {
            // The fragment starts with the field's path, so a correct complaint about the wrong
            // element fails too. The start 2147483648 is one above the largest 32-bit int and has
            // to be refused, not wrapped to a negative number.
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

TEST(ProblemFile, MissingFieldsAndBothBounds) {
    json noObjective = validProblem();
    noObjective.erase("objective");
    EXPECT_THROW(parseProblem(noObjective), ProblemFileError);
    json both = validProblem();
    // The document already has "upper": 3, so this addition gives the constraint two bounds at
    // once.
    both["constraints"][0]["lower"] = 0;
    try {
        parseProblem(both);
        ADD_FAILURE();
    } catch (const ProblemFileError& error) {
        EXPECT_NE(std::string(error.what()).find("exactly one of"), std::string::npos);
    }
}

// A constraint gives exactly one of "lower", "upper" and "equal"; otherwise the message names
// the constraint and the fields it found.
TEST(ProblemFile, ExactlyOneBoundField) {
    using varno::cli::BoundKind;
    struct Case {
        const char* name;
        json fields;
        bool valid;
        BoundKind kind;
        const char* expected;  // part of the message
    } cases[] = {
        {"lower", {{"lower", 1.5}}, true, BoundKind::Lower, ""},
        {"upper", {{"upper", 1.5}}, true, BoundKind::Upper, ""},
        {"equal", {{"equal", 1.5}}, true, BoundKind::Equal, ""},
        {"none", json::object(), false, BoundKind::Equal,
         "constraints[0] (g): give exactly one of \"lower\", \"upper\" and \"equal\" (found none)"},
        {"lower and equal",
         {{"lower", 0}, {"equal", 1}},
         false,
         BoundKind::Equal,
         "constraints[0] (g): give exactly one of \"lower\", \"upper\" and \"equal\" (found "
         "\"lower\" and \"equal\")"},
        {"all three",
         {{"lower", 0}, {"upper", 2}, {"equal", 1}},
         false,
         BoundKind::Equal,
         "(found \"lower\" and \"upper\" and \"equal\")"},
        {"equal not a number",
         {{"equal", "one"}},
         false,
         BoundKind::Equal,
         "constraints[0].equal: expected a number"},
    };
    for (const Case& c : cases) {
        json document = validProblem();
        json& constraint = document["constraints"][0];
        // Without this erase the "upper" of the valid document would stay and turn the "lower" and
        // "equal" rows into two-bound constraints. The update then merges in the row's fields, and
        // the "none" row adds nothing.
        constraint.erase("upper");
        constraint.update(c.fields);
        try {
            const auto spec = parseProblem(document);
            // Reaching this line means the parser accepted the document, which is a failure for a
            // row marked invalid. A refusal jumps to the handler, where the same flag is checked
            // the other way round.
            EXPECT_TRUE(c.valid) << c.name << ": accepted";
            ASSERT_EQ(spec.constraints.size(), 1u);
            EXPECT_EQ(spec.constraints[0].kind, c.kind) << c.name;
            // The valid rows all use 1.5, so one literal serves them; a new valid row needs the
            // same bound.
            EXPECT_EQ(spec.constraints[0].bound, 1.5) << c.name;
            std::unique_ptr<OptOptimizationProblem> problem(spec.createProblem());
            EXPECT_NE(problem, nullptr);
        } catch (const ProblemFileError& error) {
            EXPECT_FALSE(c.valid) << c.name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

// The progress figure's excess of each kind: the amount beyond the bound, |r - bound| for an
// equality.
TEST(ProblemFile, ExcessOfEachBoundKind) {
    using varno::cli::BoundKind;
    using varno::cli::ConstraintSpec;
    const struct {
        BoundKind kind;
        double response, excess;
    } cases[] = {{BoundKind::Lower, 1.0, 1.0}, {BoundKind::Lower, 3.0, -1.0},
                 {BoundKind::Upper, 3.0, 1.0}, {BoundKind::Upper, 1.0, -1.0},
                 {BoundKind::Equal, 1.0, 1.0}, {BoundKind::Equal, 3.0, 1.0},
                 {BoundKind::Equal, 2.0, 0.0}};
    // With the bound at 2, a response of 3 gives 2 - 3 = -1 for Lower, 3 - 2 = 1 for Upper and |3
    // - 2| = 1 for Equal. Negative means satisfied with room to spare, which an equality cannot
    // report. These values are exact in binary, so comparing with EXPECT_EQ is sound.
    for (const auto& c : cases) {
        ConstraintSpec spec;
        spec.kind = c.kind;
        spec.bound = 2.0;
        EXPECT_EQ(spec.excess(c.response), c.excess) << int(c.kind) << " " << c.response;
    }
}

TEST(ProblemFile, InvalidVariableDescriptionsAreReportedWithTheirName) {
    json document = validProblem();
    // The low bound now equals the high bound of 1. Parsing stays outside the try block because it
    // must accept this; the refusal comes from createProblem, so the range check has to treat
    // equal bounds as an error.
    document["variables"][0]["low"] = 1;
    const auto spec = parseProblem(document);
    try {
        // The delete matters only if no exception comes, so that the failing test does not leak
        // the problem as well.
        delete spec.createProblem();
        ADD_FAILURE();
    } catch (const ProblemFileError& error) {
        EXPECT_NE(std::string(error.what()).find("variables[0] (x): low must be below high"),
                  std::string::npos)
            << error.what();
    }
}

TEST(ProblemFile, UnreadableFilesNameTheBytePosition) {
    // mkstemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/varno_problem_XXXXXX";
    const int fd = mkstemp(path);
    const char text[] = "{\"variables\": [}";
    // The length leaves out the terminating NUL, so the file ends at the stray brace. That brace
    // is the 16th byte, which is the column expected in the message.
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    try {
        varno::cli::loadProblemFile(path);
        ADD_FAILURE();
    } catch (const ProblemFileError& error) {
        EXPECT_NE(std::string(error.what()).find("not valid JSON at line 1, column 16"),
                  std::string::npos);
    }
    std::remove(path);
    EXPECT_THROW(varno::cli::loadProblemFile("/nonexistent/problem.json"), ProblemFileError);
}

}  // namespace
