/*
 * Turns a JSON problem file into a ProblemSpec, and a ProblemSpec into the library's problem
 * object. Loading reads the whole file, parses it with error positions, and checks keys, types and
 * names while filling the specification; the first error ends it with a ProblemFileError that
 * names the place. Relations between values, such as low below high, are checked later, when
 * createProblem hands each variable to the library and translates its status. During a run,
 * readDesign takes designs out of a batch, and excess measures a response against its bound.
 */
#include "varno/problem_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "framework/OptMethodBatch.h"
#include "problem/OptOptimizationProblem.h"

namespace varno::cli {

namespace {

using nlohmann::json;

// The range of an integer variable's bounds and start: the library stores them as int.
constexpr int kLowestInteger = -2147483647;
// The low end leaves out -2147483648, so the negative of every accepted value fits an int too.
constexpr int kHighestInteger = 2147483647;
// muparser's limit on an identifier; longer names cannot be formula variables.
constexpr std::size_t kMaximumNameLength = 100;

// The keys each object of a problem file may hold; anything else is a typing error.
const std::vector<std::string> kTopLevelKeys = {"description", "variables", "objective",
                                                "constraints", "command"};
const std::vector<std::string> kVariableKeys = {"name", "kind",   "low",   "high",
                                                "step", "values", "start", "relaxable"};
const std::vector<std::string> kConstraintKeys = {"name", "formula", "lower", "upper", "equal"};

// Counts the insertions, deletions and replacements that turn one word into the other, keeping a
// single row of the usual table. "hihg" and "high" are 2 apart, because a swap of two letters
// counts as two replacements.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the single row has already
        // overwritten by the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The three candidates are dropping a letter of a, inserting a letter of b, and
            // replacing one by the other, which costs nothing when they are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

[[noreturn]] void fail(const std::string& field, const std::string& what) {
    throw ProblemFileError(field + ": " + what);
}

// The result refers into `object`, so it is valid only as long as the document is.
const json& require(const json& object, const std::string& key, const std::string& path) {
    if (!object.contains(key)) fail(path, "missing field \"" + key + "\"");
    return object.at(key);
}

double number(const json& value, const std::string& path) {
    if (!value.is_number()) fail(path, "expected a number");
    const double result = value.get<double>();
    // JSON text has no infinity or NaN, but parseProblem takes a json value, and one built in
    // memory can hold them.
    if (!std::isfinite(result)) fail(path, "expected a finite number");
    return result;
}

// The library's integer variables hold an int; 1.0 is as good an integer as 1.
int integer(const json& value, const std::string& path) {
    if (!value.is_number()) fail(path, "expected an integer");
    // Read as a double so that 3 and 3.0 are both accepted. A double holds every int exactly, so
    // neither the range test nor the final conversion loses anything.
    const double result = value.get<double>();
    // Infinity equals its own floor, so the test for whole numbers alone would let it through.
    if (!std::isfinite(result) || result != std::floor(result)) fail(path, "expected an integer");
    if (result < kLowestInteger || result > kHighestInteger)
        fail(path, "integer out of range (" + std::to_string(kLowestInteger) + " to " +
                       std::to_string(kHighestInteger) + ")");
    return static_cast<int>(result);
}

std::string text(const json& value, const std::string& path) {
    if (!value.is_string()) fail(path, "expected a string");
    return value.get<std::string>();
}

// Refuses a key the reader would otherwise ignore, suggesting the known key nearest to it.
void refuseUnknownKeys(const json& object,
                       const std::vector<std::string>& known,
                       const std::string& path) {
    for (const auto& item : object.items()) {
        if (std::find(known.begin(), known.end(), item.key()) != known.end()) continue;
        // Needs at least one known key; among equally near keys the first in the list wins.
        // "lower" in a variable is 2 edits from "low" and further from the others, so "low" is
        // suggested.
        const auto nearest =
            std::min_element(known.begin(), known.end(), [&](const auto& a, const auto& b) {
                return editDistance(item.key(), a) < editDistance(item.key(), b);
            });
        fail(path,
             "unknown field \"" + excerpt(item.key()) + "\" (did you mean \"" + *nearest + "\"?)");
    }
}

// A missing flag means false, but one of another type is refused: neither 1 nor "true" is taken
// for true.
bool flag(const json& object, const std::string& key, const std::string& path) {
    if (!object.contains(key)) return false;
    if (!object.at(key).is_boolean()) fail(path + "." + key, "expected true or false");
    return object.at(key).get<bool>();
}

// Names are formula variables and JSON keys: a letter or underscore, then letters, digits and
// underscores.
void checkName(const std::string& name, const std::string& path) {
    // The cast matters where char is signed: bytes of non-ASCII letters would be negative, and
    // std::isalpha is undefined for those. The empty name is ruled out before its first character
    // is read.
    bool valid =
        !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
    for (char c : name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!valid) fail(path, "\"" + excerpt(name) + "\" is not a valid name (letters, digits, _)");
    if (name.size() > kMaximumNameLength)
        fail(path, "\"" + excerpt(name) + "\" is longer than " +
                       std::to_string(kMaximumNameLength) + " characters");
}

VariableKind parseKind(const std::string& kind, const std::string& path) {
    if (kind == "real") return VariableKind::Real;
    if (kind == "integer") return VariableKind::Integer;
    if (kind == "stepped") return VariableKind::Stepped;
    if (kind == "list") return VariableKind::List;
    if (kind == "string") return VariableKind::String;
    // fail never returns, so the function needs no value for an unknown kind.
    fail(path, "unknown kind \"" + kind + "\" (real, integer, stepped, list, string)");
}

// Checks the shape of one entry: its keys, types and the fields its kind needs. Whether low is
// below high, the start lies inside the range or a value occurs twice is left to the library's
// check in createProblem.
VariableSpec parseVariable(const json& entry, const std::string& path) {
    if (!entry.is_object()) fail(path, "expected an object");
    refuseUnknownKeys(entry, kVariableKeys, path);
    VariableSpec v;
    v.name = text(require(entry, "name", path), path + ".name");
    checkName(v.name, path + ".name");
    v.kind = parseKind(text(require(entry, "kind", path), path + ".kind"), path + ".kind");
    v.relaxable = flag(entry, "relaxable", path);
    switch (v.kind) {
        case VariableKind::Integer:
            v.low = integer(require(entry, "low", path), path + ".low");
            v.high = integer(require(entry, "high", path), path + ".high");
            break;
        case VariableKind::Stepped:
            v.step = number(require(entry, "step", path), path + ".step");
            // A step of zero or below would never move the variable.
            if (v.step <= 0) fail(path + ".step (" + v.name + ")", "the step must be positive");
            // A stepped variable has the same two bounds as a real one, so the next case reads
            // them.
            [[fallthrough]];
        case VariableKind::Real:
            v.low = number(require(entry, "low", path), path + ".low");
            v.high = number(require(entry, "high", path), path + ".high");
            break;
        case VariableKind::List: {
            const json& values = require(entry, "values", path);
            // An empty array passes here; the library's check reports it later as "no values".
            if (!values.is_array()) fail(path + ".values", "expected an array of numbers");
            for (std::size_t i = 0; i < values.size(); ++i)
                v.values.push_back(number(values[i], path + ".values[" + std::to_string(i) + "]"));
            break;
        }
        case VariableKind::String: {
            const json& values = require(entry, "values", path);
            if (!values.is_array()) fail(path + ".values", "expected an array of strings");
            for (std::size_t i = 0; i < values.size(); ++i)
                v.strings.push_back(text(values[i], path + ".values[" + std::to_string(i) + "]"));
            break;
        }
    }
    // hasStart records that a start was given, because a start of 0 could not be told from a
    // missing one by its value. The type follows the kind: text for a string variable, a whole
    // number for an integer one, and any finite number for the rest.
    if (entry.contains("start")) {
        v.hasStart = true;
        if (v.kind == VariableKind::String)
            v.startString = text(entry.at("start"), path + ".start");
        else if (v.kind == VariableKind::Integer)
            v.start = integer(entry.at("start"), path + ".start");
        else
            v.start = number(entry.at("start"), path + ".start");
    }
    return v;
}

ConstraintSpec parseConstraint(const json& entry, const std::string& path, bool usesCommand) {
    if (!entry.is_object()) fail(path, "expected an object");
    refuseUnknownKeys(entry, kConstraintKeys, path);
    ConstraintSpec c;
    c.name = text(require(entry, "name", path), path + ".name");
    checkName(c.name, path + ".name");
    // With a command, the constraint is known by its name alone and needs no formula.
    if (!usesCommand) c.formula = text(require(entry, "formula", path), path + ".formula");
    struct BoundField {
        const char* key;
        BoundKind kind;
    };
    constexpr BoundField kBoundFields[] = {
        {"lower", BoundKind::Lower}, {"upper", BoundKind::Upper}, {"equal", BoundKind::Equal}};
    // Collects every bound present instead of stopping at the first, so that the message can list
    // them: an entry with both "lower" and "equal" is reported as found "lower" and "equal". A
    // response with a range on both sides therefore takes two constraints.
    std::vector<const BoundField*> given;
    for (const BoundField& field : kBoundFields)
        if (entry.contains(field.key)) given.push_back(&field);
    if (given.size() != 1) {
        std::string found = given.empty() ? "none" : "";
        for (std::size_t k = 0; k < given.size(); ++k)
            found += (k == 0 ? "\"" : " and \"") + std::string(given[k]->key) + "\"";
        fail(path + " (" + c.name + ")",
             "give exactly one of \"lower\", \"upper\" and \"equal\" (found " + found + ")");
    }
    c.kind = given[0]->kind;
    c.bound = number(entry.at(given[0]->key), path + "." + given[0]->key);
    return c;
}

// What a variable check code means, for error messages.
const char* variableCheckReason(int code) {
    switch (code) {
        case 11:
            return "low must be below high";
        case 12:
            return "start outside [low, high]";
        case 13:
            return "step wider than high - low";
        case 14:
            return "no values";
        case 15:
            return "a value occurs twice";
        default:
            return "invalid variable";
    }
}

}  // namespace

// Builds the specification from a document that is already parsed, so its messages name fields but
// no file; loadProblemFile puts the path in front.
ProblemSpec parseProblem(const json& document) {
    if (!document.is_object()) fail("(top level)", "expected an object");
    refuseUnknownKeys(document, kTopLevelKeys, "(top level)");
    ProblemSpec spec;
    // Read before the objective and the constraints, because usesCommand() decides how both of
    // them are checked.
    if (document.contains("command")) {
        const json& command = document.at("command");
        if (!command.is_array() || command.empty())
            fail("command", "expected a non-empty array: the program and its arguments");
        for (std::size_t i = 0; i < command.size(); ++i)
            spec.command.push_back(text(command[i], "command[" + std::to_string(i) + "]"));
    }

    const json& variables = require(document, "variables", "(top level)");
    if (!variables.is_array() || variables.empty()) fail("variables", "expected a non-empty array");
    std::set<std::string> names;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const std::string path = "variables[" + std::to_string(i) + "]";
        spec.variables.push_back(parseVariable(variables[i], path));
        // insert reports false in `second` when the name is already in the set. The message points
        // at the later of the two entries.
        if (!names.insert(spec.variables.back().name).second)
            fail(path + ".name", "\"" + spec.variables.back().name + "\" is used twice");
    }

    spec.objective = text(require(document, "objective", "(top level)"), "objective");
    // With a command the objective is the name of a response and has to follow the rules for
    // names. Otherwise it is a formula, and its text is taken over unchecked here.
    if (spec.usesCommand()) checkName(spec.objective, "objective");

    if (document.contains("constraints")) {
        const json& constraints = document.at("constraints");
        if (!constraints.is_array()) fail("constraints", "expected an array");
        // A set of its own: a constraint may share its name with a variable, but not with another
        // constraint.
        std::set<std::string> constraintNames;
        for (std::size_t j = 0; j < constraints.size(); ++j) {
            const std::string path = "constraints[" + std::to_string(j) + "]";
            spec.constraints.push_back(parseConstraint(constraints[j], path, spec.usesCommand()));
            if (!constraintNames.insert(spec.constraints.back().name).second)
                fail(path + ".name", "\"" + spec.constraints.back().name + "\" is used twice");
        }
    }
    return spec;
}

namespace {

// Builds the document as nlohmann's own DOM parser does, keeping the byte position of an error,
// which the parser hands to its SAX handler but leaves out of a number overflow's exception.
class PositionedDomParser : public nlohmann::detail::json_sax_dom_parser<json> {
   public:
    // The false turns off the base class's exceptions, so that an error is reported through the
    // return value of sax_parse.
    explicit PositionedDomParser(json& document)
        : nlohmann::detail::json_sax_dom_parser<json>(document, false) {}
    // Hides the base class's function instead of overriding it. That is enough, because sax_parse
    // is a template and calls the handler through its actual type.
    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& error) {
        errorPosition = position;
        errorText = error.what();
        // Returning false makes the parser stop, so the first error is the one that is kept.
        return false;
    }
    std::size_t errorPosition = 0;
    std::string errorText;
};

// "line L, column C" of a byte offset, for a message a user can find in an editor.
std::string lineAndColumn(const std::string& text, std::size_t position) {
    // An error at the end of the input can lie past the last byte; the limit keeps the iterators
    // below inside the text.
    position = std::min(position, text.size());
    const std::size_t line = 1 + std::count(text.begin(), text.begin() + position, '\n');
    // The search for the preceding line break starts one byte before the position. At position 0
    // that would wrap round to npos and search the whole text, so this case is separate.
    const std::size_t lineStart =
        position == 0 ? std::string::npos : text.rfind('\n', position - 1);
    // Both numbers count from 1. In "a", line break, "bc", position 3 is the "c": one line break
    // comes before it, at index 1, so the line is 2 and the column 3 - 2 + 1 = 2. Columns count
    // bytes, so a UTF-8 letter of two bytes counts twice.
    const std::size_t column = position - (lineStart == std::string::npos ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string readWholeFile(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw ProblemFileError(path + ": cannot be opened: " + std::strerror(errno));
    // On Linux a folder can often be opened like a file and fails only when read, so it is refused
    // by name here.
    if (S_ISDIR(status.st_mode)) throw ProblemFileError(path + ": is a folder, not a problem file");
    std::ifstream input(path, std::ios::binary);
    if (!input) throw ProblemFileError(path + ": cannot be opened: " + std::strerror(errno));
    std::ostringstream text;
    // An empty file leaves the text empty, which the JSON parser then refuses with a position like
    // any other error.
    text << input.rdbuf();
    if (input.bad()) throw ProblemFileError(path + ": cannot be read");
    return text.str();
}

}  // namespace

// Cuts a long text down to kExcerptLength bytes around a position, or from the beginning when
// `around` is npos, and marks each cut end with dots. The dots come on top of that length.
std::string excerpt(const std::string& text, std::size_t around) {
    if (text.size() <= kExcerptLength) return text;
    const std::size_t half = kExcerptLength / 2;
    const std::size_t from = around == std::string::npos || around < half ? 0 : around - half;
    // Moves the window back when it would run past the end, so that it is always full. If the
    // length were 40, a text of 100 bytes with `around` at 90 would give from = 70 and start = 60,
    // and so bytes 60 to 99 after leading dots.
    const std::size_t start = std::min(from, text.size() - kExcerptLength);
    return (start > 0 ? "..." : "") + text.substr(start, kExcerptLength) +
           (start + kExcerptLength < text.size() ? "..." : "");
}

ProblemSpec loadProblemFile(const std::string& path) {
    const std::string text = readWholeFile(path);
    // The JSON lexer takes a NUL byte for the end of the input; whatever follows it would
    // pass unread.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        throw ProblemFileError(path + ": a NUL byte at " + lineAndColumn(text, nul) +
                               " (a problem file is text)");
    json document;
    PositionedDomParser parser(document);
    // The parser's position counts the bytes read, including the one it stumbled over, so one is
    // taken off to point at that byte. A position of 0 stays as it is, since the unsigned value
    // would wrap round.
    if (!json::sax_parse(text, &parser))
        throw ProblemFileError(
            path + ": not valid JSON at " +
            lineAndColumn(text, parser.errorPosition - (parser.errorPosition > 0)) + ": " +
            parser.errorText);
    try {
        ProblemSpec spec = parseProblem(document);
        // The folder part of the path: "cases/beam.json" gives "cases", and a plain "beam.json"
        // gives the current folder.
        const std::size_t slash = path.find_last_of('/');
        spec.baseDirectory = slash == std::string::npos ? "." : path.substr(0, slash);
        return spec;
    } catch (const ProblemFileError& error) {
        // Only problem errors get the path in front; other exceptions pass through unchanged.
        throw ProblemFileError(path + ": " + error.what());
    }
}

// Creates the library's problem from the specification; the caller owns it and has to delete it.
// The specification stays unchanged, so it can be called repeatedly, as the parallel starts do
// with a copy each. Throws a ProblemFileError for the first variable the library refuses.
OptOptimizationProblem* ProblemSpec::createProblem() const {
    const int n = static_cast<int>(variables.size());
    const int m = static_cast<int>(constraints.size());
    OptOptimizationProblem* problem = createOptimizationProblem(n, m);
    for (int i = 0; i < n; ++i) {
        const VariableSpec& v = variables[i];
        OptMethodVar* variable = nullptr;
        switch (v.kind) {
            case VariableKind::Integer: {
                // The reader took these as integers in the int range; other kinds' bounds may
                // be any number and are never converted.
                const int low = static_cast<int>(v.low), high = static_cast<int>(v.high);
                const int start = static_cast<int>(v.start);
                variable = v.hasStart ? createOptMethodVarInt(low, high, start, v.relaxable)
                                      : createOptMethodVarInt(low, high, v.relaxable);
                break;
            }
            case VariableKind::Real:
                variable = v.hasStart ? createOptMethodVarDoubleLowHigh(v.low, v.high, v.start)
                                      : createOptMethodVarDoubleLowHigh(v.low, v.high);
                break;
            case VariableKind::Stepped:
                variable = v.hasStart ? createOptMethodVarDoubleStepped(v.low, v.high, v.step,
                                                                        v.start, v.relaxable)
                                      : createOptMethodVarDoubleStepped(v.low, v.high, v.step,
                                                                        v.relaxable);
                break;
            case VariableKind::List: {
                // This function is const, so the member's data would be const as well; the copy
                // gives the library the writable array its signature asks for.
                std::vector<double> values = v.values;
                const int count = static_cast<int>(values.size());
                variable =
                    v.hasStart
                        ? createOptMethodVarDoubleList(count, values.data(), v.start, v.relaxable)
                        : createOptMethodVarDoubleList(count, values.data(), v.relaxable);
                break;
            }
            case VariableKind::String: {
                // The library takes char** for its strings, hence the const_cast. The array holds
                // pointers into this specification's own strings, not copies of them.
                std::vector<char*> strings;
                for (const std::string& s : v.strings)
                    strings.push_back(const_cast<char*>(s.c_str()));
                const int count = static_cast<int>(strings.size());
                variable = v.hasStart
                               ? createOptMethodVarString(count, strings.data(),
                                                          const_cast<char*>(v.startString.c_str()))
                               : createOptMethodVarString(count, strings.data());
                break;
            }
        }
        const int code = problem->setVariable(i, variable);
        if (code != 0) {
            // The problem is held by a plain pointer, so it has to be deleted by hand before the
            // exception leaves. A stepped variable from 0 to 1 with step 2, for instance, is
            // reported with the reason for a step wider than the range.
            delete problem;
            const char* reason = variableCheckReason(code);
            throw ProblemFileError("variables[" + std::to_string(i) + "] (" + v.name +
                                   "): " + reason + " (status " + std::to_string(code) + ")");
        }
    }
    // Variables and constraints keep the order of the file, so index j here is the same constraint
    // as in the specification.
    for (int j = 0; j < m; ++j) {
        const ConstraintSpec& c = constraints[j];
        switch (c.kind) {
            case BoundKind::Lower:
                problem->setConstraint(j, createOptMethodLowConstraint(c.bound));
                break;
            case BoundKind::Upper:
                problem->setConstraint(j, createOptMethodHighConstraint(c.bound));
                break;
            case BoundKind::Equal:
                problem->setConstraint(j, createOptMethodEqualConstraint(c.bound));
                break;
        }
    }
    return problem;
}

// Copies design `d` of the batch into one entry per variable, in the order of the file. Every
// variable gets a number, whatever its kind, so that formulas can use them all.
Design readDesign(const ProblemSpec& spec, OptMethodBatch* batch, int d) {
    Design design;
    const std::size_t n = spec.variables.size();
    design.numbers.assign(n, 0.0);
    // Only string variables replace this null pointer; for the other kinds it stays.
    design.strings.assign(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        const VariableSpec& v = spec.variables[i];
        const int variable = static_cast<int>(i);
        if (v.kind == VariableKind::Integer) {
            design.numbers[i] = *batch->intValue(variable, d);
        } else if (v.kind == VariableKind::String) {
            const char* text = batch->stringValue(variable, d);
            // Keeps the batch's pointer, not a copy of the text, so the design must not be used
            // after the batch has released or changed it.
            design.strings[i] = text;
            // Formulas see a string variable as its position in the file's list.
            const auto at =
                std::find(v.strings.begin(), v.strings.end(), text != nullptr ? text : "");
            // Positions count from 0: in a list of "steel", "brass" and "oak", "oak" becomes 2. A
            // text that is not in the list gives the length of the list, here 3.
            design.numbers[i] = static_cast<double>(at - v.strings.begin());
        } else {
            // Stepped and list variables come here too: their values are stored as doubles, and
            // only integers and strings have storage of their own.
            design.numbers[i] = *batch->doubleValue(variable, d);
        }
    }
    return design;
}

// Positive when the bound is broken, by how much; zero or negative when a one-sided bound holds,
// as the remaining margin. A lower bound of 2 gives 0.5 for a response of 1.5 and -1 for a
// response of 3. A NaN response gives NaN, which compares false with everything, so a caller has
// to test for it separately.
double ConstraintSpec::excess(double response) const {
    switch (kind) {
        case BoundKind::Lower:
            return bound - response;
        case BoundKind::Upper:
            return response - bound;
        case BoundKind::Equal:
            break;
    }
    // An equality has no better side, so the distance counts in both directions and is 0 only on
    // an exact match. Any tolerance has to be applied by the caller.
    return std::fabs(response - bound);
}

}  // namespace varno::cli
