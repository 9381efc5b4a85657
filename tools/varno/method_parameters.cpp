/*
 * Turns "name=value" texts into setter calls on a method. Each text is split, its name is looked
 * up in the method's spec, and its value is read as a double according to the parameter's type
 * before the spec's apply function passes it on. The first failure throws, and assignments before
 * it stay applied to the method.
 */
#include "varno/method_parameters.h"

#include <cmath>
#include <cstdlib>

#include "problem/OptOptimizationProblemImpl.h"
#include "varno/method_log.h"

namespace varno::cli {

namespace {

// The largest magnitude an int setter argument takes.
constexpr double kLargestInteger = 2147483647.0;

struct Assignment {
    std::string text;  // the whole assignment, for messages
    std::string name;
    int index = -1;  // -1: no index given
    std::string value;
};

// For example, "window[2]=0.3" gives the name "window", index 2 and value "0.3"; the first equals
// sign separates name and value.
Assignment split(const std::string& text) {
    Assignment a;
    a.text = text;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) throw ParameterError(text + ": expected name=value");
    a.name = text.substr(0, equals);
    a.value = text.substr(equals + 1);
    const std::size_t bracket = a.name.find('[');
    // Finding a bracket first also guarantees that the name is not empty when back() is called.
    if (bracket != std::string::npos && a.name.back() == ']') {
        try {
            // Subtracting 2 drops both brackets: "window[2]" has size 9 and its bracket at 6,
            // which leaves one character, "2". An empty or too large index makes stoi throw as
            // well.
            a.index = std::stoi(a.name.substr(bracket + 1, a.name.size() - bracket - 2));
        } catch (const std::exception&) {
            throw ParameterError(text + ": the index is not a number");
        }
        a.name = a.name.substr(0, bracket);
    }
    return a;
}

double readValue(const Assignment& a, ParameterType type) {
    if (type == ParameterType::Boolean) {
        if (a.value == "true" || a.value == "1") return 1;
        if (a.value == "false" || a.value == "0") return 0;
        throw ParameterError(a.text + ": expected true or false");
    }
    char* end = nullptr;
    const double value = std::strtod(a.value.c_str(), &end);
    // The end pointer must have reached the terminator, so "0.5x" is refused. An empty text needs
    // its own test because strtod stops at the terminator there too.
    if (a.value.empty() || *end != '\0' || std::isnan(value))
        throw ParameterError(a.text + ": expected a number");
    // "1e3" passes as 1000 while "2.5" fails. The magnitude limit keeps the later conversion from
    // double to int within range.
    if (type == ParameterType::Integer &&
        (value != std::floor(value) || std::fabs(value) > kLargestInteger))
        throw ParameterError(a.text + ": expected an integer");
    return value;
}

}  // namespace

void applyParameters(const MethodSpec& spec,
                     OptBaseMethod* method,
                     const std::vector<std::string>& assignments,
                     int numberOfVariables,
                     FILE* log) {
    for (const std::string& text : assignments) {
        const Assignment a = split(text);
        const ParameterSpec* parameter = spec.findParameter(a.name);
        if (parameter == nullptr) {
            std::string known;
            for (const ParameterSpec& p : spec.parameters) known += " " + p.name;
            throw ParameterError(a.name + ": not a parameter of " + spec.name +
                                 " (parameters:" + known + ")");
        }
        const double value = readValue(a, parameter->type);
        if (parameter->type != ParameterType::PerVariableReal && a.index >= 0)
            throw ParameterError(a.text + ": " + a.name + " takes no index");
        // With four variables, "window=0.2" covers indices 0 to 3 and "window[2]=0.2" only index
        // 2.
        const int first = a.index >= 0 ? a.index : 0;
        const int last = a.index >= 0 ? a.index : numberOfVariables - 1;
        for (int i = first; i <= last; ++i) {
            // Taken before the setter runs, so that an older message in the log is not quoted as
            // the reason for this refusal.
            const long before = std::ftell(log);
            const int code = parameter->apply(method, i, value);
            if (code != 0) {
                const std::string message = lastMethodMessage(log, before);
                // A refused index is no matter of the value's range.
                const std::string valid = code == kStatusIndexOutOfRange
                                              ? std::string()
                                              : ", valid: " + parameter->range.describe();
                throw ParameterError(a.text + ": " + (message.empty() ? "invalid value" : message) +
                                     " (status " + std::to_string(code) + ")" + valid);
            }
        }
    }
}

}  // namespace varno::cli
