#ifndef VARNO_FRAMEWORK_PARAMETER_RULES_H
#define VARNO_FRAMEWORK_PARAMETER_RULES_H

#include <cstddef>

#include "framework/Logging.h"

namespace varno {

// One validated parameter of a method: the test its stored value must pass and the code
// reported, with the code's message, when it fails. A method keeps its rules in one table, in
// check order, and both the setter and check() read that table, so the two can never disagree.
template <typename Method>
struct ParameterRule {
    int code;
    bool (*isValid)(const Method& method);
};

// 0 when `rule` holds for the method's stored values, else its code after logging its message.
template <typename Method>
int applyRule(const ParameterRule<Method>& rule, const Method& method, const Logging& logging) {
    if (rule.isValid(method)) return 0;
    return logging.reportStatus(rule.code);
}

// The first failing rule of the table, in table order, or 0.
template <typename Method, std::size_t N>
int applyRules(const ParameterRule<Method> (&rules)[N],
               const Method& method,
               const Logging& logging) {
    for (const ParameterRule<Method>& rule : rules) {
        const int status = applyRule(rule, method, logging);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace varno

#endif
