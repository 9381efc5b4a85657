// The registry's ranges against the methods' own validators, at both ends of every interval.
#include "varno/method_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "base/varno_status.h"
#include "framework/OptBaseMethod.h"
#include "framework/OptMethodParallelCaller.h"
#include "problem/OptOptimizationProblem.h"

namespace {

using varno::cli::MethodSpec;
using varno::cli::ParameterSpec;
using varno::cli::ParameterType;

class NoEvaluation : public OptMethodParallelCaller {
   public:
    NoEvaluation() : OptMethodParallelCaller(1) {}

   protected:
    int evaluateDesign(OptMethodBatch*, const int&, const int&) override { return 0; }
};

// The status of setting `value` on a fresh method of two real variables.
int statusOf(const MethodSpec& method, const ParameterSpec& parameter, double value) {
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(2, 0));
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(0.0, 1.0));
    NoEvaluation caller;
    std::unique_ptr<OptBaseMethod> created(method.create(&caller, problem.get()));
    FILE* quiet = std::fopen("/dev/null", "w");
    created->setLogFile(quiet);
    const int status = parameter.apply(created.get(), 0, value);
    created.reset();
    std::fclose(quiet);
    return status;
}

TEST(MethodRegistry, RangesAgreeWithTheValidators) {
    int probedEnds = 0;
    for (const MethodSpec& method : varno::cli::methods()) {
        for (const ParameterSpec& p : method.parameters) {
            EXPECT_FALSE(p.defaultValue.empty()) << method.name << " " << p.name;
            EXPECT_FALSE(p.meaning.empty()) << method.name << " " << p.name;
            if (p.type == ParameterType::Boolean || !p.range.isInterval()) continue;
            // Just outside an end: the next integer, or a small step for reals.
            const double outside = p.type == ParameterType::Integer ? 1.0 : 1e-9;
            const std::string label = method.name + " " + p.name + " " + p.range.describe();
            if (std::isfinite(p.range.low)) {
                ++probedEnds;
                EXPECT_EQ(statusOf(method, p, p.range.low) == 0, p.range.lowIncluded) << label;
                EXPECT_NE(statusOf(method, p, p.range.low - outside), 0) << label;
                EXPECT_EQ(statusOf(method, p, p.range.low + outside), 0) << label;
            }
            if (std::isfinite(p.range.high)) {
                ++probedEnds;
                EXPECT_EQ(statusOf(method, p, p.range.high) == 0, p.range.highIncluded) << label;
                EXPECT_NE(statusOf(method, p, p.range.high + outside), 0) << label;
            }
        }
    }
    EXPECT_GT(probedEnds, 30);
}

TEST(MethodRegistry, HelpNamesEveryParameter) {
    for (const MethodSpec& method : varno::cli::methods()) {
        const std::string help = varno::cli::describeMethod(method);
        for (const ParameterSpec& p : method.parameters)
            EXPECT_NE(help.find("  " + p.name + " ("), std::string::npos)
                << method.name << " " << p.name;
    }
}

// The regular ends each method lists (for the Python module) are the library's: every listed
// code is a regular end, the time limit is one for every method, and the failures are not.
TEST(MethodRegistry, RegularEndsAreTheLibrarys) {
    std::set<int> listed;
    for (const varno::cli::MethodSpec& method : varno::cli::methods()) {
        EXPECT_FALSE(method.normalEnds.empty()) << method.name;
        for (int code : method.normalEnds) {
            EXPECT_EQ(varnoStatusIsRegularEnd(code), 1) << method.name << " " << code;
            EXPECT_TRUE(method.isRegularEnd(code)) << method.name << " " << code;
            listed.insert(code);
        }
        EXPECT_TRUE(method.isRegularEnd(kStatusTimeLimit)) << method.name;
        EXPECT_FALSE(method.isRegularEnd(kStatusInterrupted)) << method.name;
    }
    // No regular end of the library is missing from the methods' lists.
    for (int code = 0; code < 100; ++code) {
        if (code != kStatusTimeLimit && varnoStatusIsRegularEnd(code) == 1) {
            EXPECT_EQ(listed.count(code), 1u) << code;
        }
    }
}

}  // namespace
