#include "varno/problem_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "framework/OptMethodBatch.h"
#include "problem/OptOptimizationProblem.h"

namespace varno::cli {

namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& field, const std::string& what) {
    throw ProblemFileError(field + ": " + what);
}

const json& require(const json& object, const std::string& key, const std::string& path) {
    if (!object.contains(key)) fail(path, "missing field \"" + key + "\"");
    return object.at(key);
}

double number(const json& value, const std::string& path) {
    if (!value.is_number()) fail(path, "expected a number");
    const double result = value.get<double>();
    if (!std::isfinite(result)) fail(path, "expected a finite number");
    return result;
}

int integer(const json& value, const std::string& path) {
    if (!value.is_number_integer()) fail(path, "expected an integer");
    // An integer above the signed 64-bit range is stored unsigned and must not wrap around.
    const bool tooLarge =
        value.is_number_unsigned() && value.get<unsigned long long>() > 2147483647ULL;
    const long long result = tooLarge ? 0 : value.get<long long>();
    if (tooLarge || result < -2147483647LL || result > 2147483647LL)
        fail(path, "integer out of range");
    return static_cast<int>(result);
}

std::string text(const json& value, const std::string& path) {
    if (!value.is_string()) fail(path, "expected a string");
    return value.get<std::string>();
}

bool flag(const json& object, const std::string& key, const std::string& path) {
    if (!object.contains(key)) return false;
    if (!object.at(key).is_boolean()) fail(path + "." + key, "expected true or false");
    return object.at(key).get<bool>();
}

// Names are formula variables and JSON keys: a letter or underscore, then letters, digits and
// underscores.
void checkName(const std::string& name, const std::string& path) {
    bool valid = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
    for (char c : name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!valid) fail(path, "\"" + name + "\" is not a valid name (letters, digits, _)");
}

VariableKind parseKind(const std::string& kind, const std::string& path) {
    if (kind == "real") return VariableKind::Real;
    if (kind == "integer") return VariableKind::Integer;
    if (kind == "stepped") return VariableKind::Stepped;
    if (kind == "list") return VariableKind::List;
    if (kind == "string") return VariableKind::String;
    fail(path, "unknown kind \"" + kind + "\" (real, integer, stepped, list, string)");
}

VariableSpec parseVariable(const json& entry, const std::string& path) {
    if (!entry.is_object()) fail(path, "expected an object");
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
            [[fallthrough]];
        case VariableKind::Real:
            v.low = number(require(entry, "low", path), path + ".low");
            v.high = number(require(entry, "high", path), path + ".high");
            break;
        case VariableKind::List: {
            const json& values = require(entry, "values", path);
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
    ConstraintSpec c;
    c.name = text(require(entry, "name", path), path + ".name");
    checkName(c.name, path + ".name");
    if (!usesCommand) c.formula = text(require(entry, "formula", path), path + ".formula");
    struct BoundField {
        const char* key;
        BoundKind kind;
    };
    constexpr BoundField kBoundFields[] = {
        {"lower", BoundKind::Lower}, {"upper", BoundKind::Upper}, {"equal", BoundKind::Equal}};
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
        case 11: return "low must be below high";
        case 12: return "start outside [low, high]";
        case 13: return "step wider than high - low";
        case 14: return "no values";
        case 15: return "a value occurs twice";
        default: return "invalid variable";
    }
}

}  // namespace

ProblemSpec parseProblem(const json& document) {
    if (!document.is_object()) fail("(top level)", "expected an object");
    ProblemSpec spec;
    if (document.contains("command")) {
        const json& command = document.at("command");
        if (!command.is_array() || command.empty())
            fail("command", "expected a non-empty array: the program and its arguments");
        for (std::size_t i = 0; i < command.size(); ++i)
            spec.command.push_back(text(command[i], "command[" + std::to_string(i) + "]"));
    }

    const json& variables = require(document, "variables", "(top level)");
    if (!variables.is_array() || variables.empty())
        fail("variables", "expected a non-empty array");
    std::set<std::string> names;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const std::string path = "variables[" + std::to_string(i) + "]";
        spec.variables.push_back(parseVariable(variables[i], path));
        if (!names.insert(spec.variables.back().name).second)
            fail(path + ".name", "\"" + spec.variables.back().name + "\" is used twice");
    }

    spec.objective = text(require(document, "objective", "(top level)"), "objective");
    if (spec.usesCommand()) checkName(spec.objective, "objective");

    if (document.contains("constraints")) {
        const json& constraints = document.at("constraints");
        if (!constraints.is_array()) fail("constraints", "expected an array");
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

ProblemSpec loadProblemFile(const std::string& path) {
    std::ifstream input(path);
    if (!input) throw ProblemFileError(path + ": cannot be opened");
    json document;
    try {
        document = json::parse(input);
    } catch (const json::parse_error& error) {
        throw ProblemFileError(path + ": not valid JSON at byte " + std::to_string(error.byte) +
                               ": " + error.what());
    } catch (const json::exception& error) {
        // Valid syntax the reader cannot hold, such as a number beyond the double range.
        throw ProblemFileError(path + ": not readable JSON: " + error.what());
    }
    try {
        ProblemSpec spec = parseProblem(document);
        const std::size_t slash = path.find_last_of('/');
        spec.baseDirectory = slash == std::string::npos ? "." : path.substr(0, slash);
        return spec;
    } catch (const ProblemFileError& error) {
        throw ProblemFileError(path + ": " + error.what());
    }
}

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
                std::vector<double> values = v.values;
                const int count = static_cast<int>(values.size());
                variable = v.hasStart ? createOptMethodVarDoubleList(count, values.data(), v.start,
                                                                     v.relaxable)
                                      : createOptMethodVarDoubleList(count, values.data(),
                                                                     v.relaxable);
                break;
            }
            case VariableKind::String: {
                std::vector<char*> strings;
                for (const std::string& s : v.strings) strings.push_back(const_cast<char*>(s.c_str()));
                const int count = static_cast<int>(strings.size());
                variable = v.hasStart ? createOptMethodVarString(count, strings.data(),
                                                                 const_cast<char*>(v.startString.c_str()))
                                      : createOptMethodVarString(count, strings.data());
                break;
            }
        }
        const int code = problem->setVariable(i, variable);
        if (code != 0) {
            delete problem;
            const char* reason = variableCheckReason(code);
            throw ProblemFileError("variables[" + std::to_string(i) + "] (" + v.name +
                                   "): " + reason + " (status " + std::to_string(code) + ")");
        }
    }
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

Design readDesign(const ProblemSpec& spec, OptMethodBatch* batch, int d) {
    Design design;
    const std::size_t n = spec.variables.size();
    design.numbers.assign(n, 0.0);
    design.strings.assign(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        const VariableSpec& v = spec.variables[i];
        const int variable = static_cast<int>(i);
        if (v.kind == VariableKind::Integer) {
            design.numbers[i] = *batch->intValue(variable, d);
        } else if (v.kind == VariableKind::String) {
            const char* text = batch->stringValue(variable, d);
            design.strings[i] = text;
            // Formulas see a string variable as its position in the file's list.
            const auto at =
                std::find(v.strings.begin(), v.strings.end(), text != nullptr ? text : "");
            design.numbers[i] = static_cast<double>(at - v.strings.begin());
        } else {
            design.numbers[i] = *batch->doubleValue(variable, d);
        }
    }
    return design;
}

double ConstraintSpec::excess(double response) const {
    switch (kind) {
        case BoundKind::Lower:
            return bound - response;
        case BoundKind::Upper:
            return response - bound;
        case BoundKind::Equal:
            break;
    }
    return std::fabs(response - bound);
}

}  // namespace varno::cli
