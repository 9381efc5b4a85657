#ifndef VARNO_TOOLS_METHOD_REGISTRY_H
#define VARNO_TOOLS_METHOD_REGISTRY_H

#include <cmath>
#include <functional>
#include <string>
#include <vector>

class OptBaseMethod;
class OptMethodCaller;
class OptOptimizationProblem;

namespace varno::cli {

enum class ParameterType { Integer, Real, Boolean, PerVariableReal };

// The values a parameter's validator accepts, as an interval; a range that depends on another
// parameter is a text only (`dependsOn`). The method's validator decides; this describes it
// for messages and help, and a test holds the two together at the interval's ends.
struct ValidRange {
    double low = -HUGE_VAL;
    bool lowIncluded = true;
    double high = HUGE_VAL;
    bool highIncluded = true;
    const char* dependsOn = nullptr;

    std::string describe() const;
    bool isInterval() const { return dependsOn == nullptr; }
};

// One parameter setter of a method, named by its setter without "set" (populationSize).
struct ParameterSpec {
    std::string name;
    ParameterType type;
    // Calls the setter; `index` is the variable for per-variable parameters. Returns its status.
    std::function<int(OptBaseMethod*, int index, double value)> apply;
    std::string defaultValue;  // as the help shows it
    ValidRange range;
    std::string meaning;
};

struct MethodSpec {
    std::string name;  // de, sevol, siman, arm, nlpql, mip
    std::string description;
    std::function<OptBaseMethod*(OptMethodCaller*, OptOptimizationProblem*)> create;
    std::vector<ParameterSpec> parameters;
    // The statuses of the method's own regular ends, as the Python module lists them; whether a
    // status is a regular end is the library's answer (varnoStatusIsRegularEnd).
    std::vector<int> normalEnds;
    // The regular end at the method's own iteration or evaluation limit, and the parameter
    // that raises that limit (0: the method has no such end).
    int limitStatus = 0;
    std::string limitParameter;
    bool handlesDiscrete = false;  // solves integer, stepped, list and string variables as such
    // Sets the folder where the method keeps its files; empty for methods that keep none.
    std::function<int(OptBaseMethod*, const char* path)> setWorkingDirectory;
    // Searches from its start design, so that several starts (--starts) can find more.
    bool searchesLocally = false;
    // Its report goes through a unit of the process-wide Fortran I/O table: two runs at the
    // same time would share it, so its starts run one after another.
    bool oneRunAtATime = false;

    const ParameterSpec* findParameter(const std::string& parameter) const;
    // One of the method's regular ends, or the time limit.
    bool isRegularEnd(int status) const;
};

// The methods this build of the library offers.
const std::vector<MethodSpec>& methods();
const MethodSpec* findMethod(const std::string& name);

// The help text of one method: every parameter with its default, valid range and meaning.
std::string describeMethod(const MethodSpec& method);

}  // namespace varno::cli

#endif
