#ifndef VARNO_TOOLS_PROBLEM_FILE_H
#define VARNO_TOOLS_PROBLEM_FILE_H

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "varno/design_evaluator.h"

class OptMethodBatch;
class OptOptimizationProblem;

namespace varno::cli {

// An error in a problem file; the message names the field (a JSON path) or the position.
class ProblemFileError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

enum class VariableKind { Real, Integer, Stepped, List, String };

struct VariableSpec {
    std::string name;
    VariableKind kind = VariableKind::Real;
    double low = 0, high = 0, step = 0;
    bool hasStart = false;
    double start = 0;
    std::string startString;
    bool relaxable = false;
    std::vector<double> values;        // list
    std::vector<std::string> strings;  // string, in the file's order
};

// The field a constraint's bound is given in: response >= bound, <= bound or = bound.
enum class BoundKind { Lower, Upper, Equal };

struct ConstraintSpec {
    std::string name;
    std::string formula;  // formula evaluation only
    BoundKind kind = BoundKind::Upper;
    double bound = 0;

    // How far a response lies beyond the bound: positive when violated, never negative for
    // an equality.
    double excess(double response) const;
};

// The whole problem file.
struct ProblemSpec {
    std::vector<VariableSpec> variables;
    // Formula evaluation: the objective formula. Command evaluation: the name of the
    // objective in the program's output.
    std::string objective;
    std::vector<ConstraintSpec> constraints;
    std::vector<std::string> command;  // empty: formulas
    std::string baseDirectory;         // the file's folder: a relative program path starts here

    bool usesCommand() const { return !command.empty(); }
    // Builds the library's problem; the caller owns it.
    OptOptimizationProblem* createProblem() const;
};

// Error messages quote at most this many characters of a name or formula.
constexpr std::size_t kExcerptLength = 80;
// The text itself when short, else kExcerptLength characters of it around byte `around` (from
// the start when npos), with "..." where it was cut.
std::string excerpt(const std::string& text, std::size_t around = std::string::npos);
// Design `design` of a batch of the problem that createProblem built; a string variable's
// number is its index in the problem's list.
Design readDesign(const ProblemSpec& spec, OptMethodBatch* batch, int design);

ProblemSpec parseProblem(const nlohmann::json& document);
// Reads and parses a file; errors name the file and the field or the position.
ProblemSpec loadProblemFile(const std::string& path);

}  // namespace varno::cli

#endif
