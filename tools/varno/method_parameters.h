#ifndef VARNO_TOOLS_METHOD_PARAMETERS_H
#define VARNO_TOOLS_METHOD_PARAMETERS_H

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "varno/method_registry.h"

class OptBaseMethod;

namespace varno::cli {

// An assignment that cannot be read or that the method refused. The message starts with the
// assignment or the parameter's name; a refusal ends with the method's status.
class ParameterError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// Applies "name=value" assignments in order through the method's setters. Per-variable
// parameters take "name[i]=value" for variable i or "name=value" for every variable; booleans
// take true, false, 1 or 0. A setter's refusal is reported with the message the method logged
// to `log` (its scratch log stream) and its status.
void applyParameters(const MethodSpec& spec,
                     OptBaseMethod* method,
                     const std::vector<std::string>& assignments,
                     int numberOfVariables,
                     FILE* log);

}  // namespace varno::cli

#endif
