#ifndef VARNO_TOOLS_METHOD_REGISTRY_H
#define VARNO_TOOLS_METHOD_REGISTRY_H

#include <functional>
#include <string>
#include <vector>

class OptBaseMethod;
class OptMethodCaller;
class OptOptimizationProblem;

namespace varno::cli {

enum class ParameterType { Integer, Real, Boolean, PerVariableReal };

// One parameter setter of a method, named by its setter without "set" (populationSize).
struct ParameterSpec {
    std::string name;
    ParameterType type;
    // Calls the setter; `index` is the variable for per-variable parameters. Returns its status.
    std::function<int(OptBaseMethod*, int index, double value)> apply;
};

struct MethodSpec {
    std::string name;         // de, sevol, siman, arm, nlpql, mip
    std::string description;
    std::function<OptBaseMethod*(OptMethodCaller*, OptOptimizationProblem*)> create;
    std::vector<ParameterSpec> parameters;
    // The statuses of the method's own regular ends, as the Python module lists them; whether a
    // status is a regular end is the library's answer (varnoStatusIsRegularEnd).
    std::vector<int> normalEnds;
    bool handlesDiscrete = false;  // solves integer, stepped, list and string variables as such
    // Sets the folder where the method keeps its files; empty for methods that keep none.
    std::function<int(OptBaseMethod*, const char* path)> setWorkingDirectory;

    const ParameterSpec* findParameter(const std::string& parameter) const;
    // One of the method's regular ends, or the time limit.
    bool isRegularEnd(int status) const;
};

// The methods this build of the library offers.
const std::vector<MethodSpec>& methods();
const MethodSpec* findMethod(const std::string& name);

}  // namespace varno::cli

#endif
