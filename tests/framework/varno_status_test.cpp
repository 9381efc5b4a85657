/*
 * Checks the status table from two sides. One test walks the code range and compares message and
 * regular-end flag with the sets written down here. The parameterized test provokes a real refusal
 * from each entry of a table, captures the method's log in memory and compares it with the table's
 * message for the returned code. The refusals own their method, while the test owns the problem
 * and the log that they borrow.
 */
#include "base/varno_status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/arm/OptMethodARM.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "methods/mip/OptMethodMIP.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "problem/OptOptimizationProblem.h"

namespace {

// The codes that end a run regularly: the limits, convergence and the time limit.
const std::set<int> kRegularEnds = {17, 23, 24, 33, 34, 41, 43, 52, 53, 73, 74, 80};
// Codes of the space that no operation returns.
const std::set<int> kUnusedCodes = {1, 49, 89};
// Inclusive upper end of the code range, so 90 is the first code beyond it.
constexpr int kLastCode = 89;

TEST(VarnoStatus, EveryCodeOfTheSpaceHasAMessageAndOnlyRegularEndsAreRegular) {
    for (int code = 0; code <= kLastCode; ++code) {
        const bool unused = kUnusedCodes.count(code) != 0;
        // Equality with `unused` checks both directions: a used code without a message fails, and
        // so does a code in kUnusedCodes that has one.
        EXPECT_EQ(std::string(varnoStatusMessage(code)) == "Unknown status", unused) << code;
        EXPECT_EQ(varnoStatusIsRegularEnd(code), kRegularEnds.count(code) != 0 ? 1 : 0) << code;
    }
    // -1 and 90 lie directly outside the range 0 to 89, the others far beyond it.
    for (int code : {-1, 90, 1350, 10010}) {
        EXPECT_STREQ(varnoStatusMessage(code), "Unknown status") << code;
        EXPECT_EQ(varnoStatusIsRegularEnd(code), 0) << code;
    }
}

// What a method logs for one of its codes is the code's message: the log line of each refused
// parameter, read back, against the table.
struct Refusal {
    // Becomes the test's name suffix, so it must be unique and hold only letters and digits; two
    // entries share the tag DEVOL and differ only here.
    const char* name;
    const char* tag;
    std::function<int(OptOptimizationProblem*, FILE*)> refuse;  // returns the setter's code
};

// A refusal that creates a method without a caller on the problem, logs into `log` and returns
// what `act` returns.
template <typename Method>
std::function<int(OptOptimizationProblem*, FILE*)> refusal(
    Method* (*create)(OptMethodCaller*, OptOptimizationProblem*), int (*act)(Method*)) {
    // Captures both function pointers by value, because the returned function is called long after
    // refusal() has returned.
    return [create, act](OptOptimizationProblem* problem, FILE* log) {
        Method* method = create(nullptr, problem);
        method->setLogFile(log);
        const int code = act(method);
        // Deleted here, while the problem and the log it was given still exist.
        delete method;
        return code;
    };
}

class StatusMessageTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(StatusMessageTest, TheLoggedLineIsTheCodesMessage) {
    OptOptimizationProblem* problem = createOptimizationProblem(1, 0);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0));
    char* text = nullptr;
    std::size_t length = 0;
    FILE* log = open_memstream(&text, &length);
    ASSERT_NE(log, nullptr);
    const int code = GetParam().refuse(problem, log);
    // Closing the stream flushes it and brings `text` and `length` up to date; before that, `text`
    // may still be null.
    std::fclose(log);
    EXPECT_NE(code, 0);
    // Compares the whole log, so a second line or a missing newline fails too.
    EXPECT_EQ(std::string(text),
              std::string(GetParam().tag) + ": " + varnoStatusMessage(code) + "\n");
    // open_memstream allocates the buffer with malloc and leaves it to the caller, even after
    // fclose.
    std::free(text);
    delete problem;
}

// One refusal per method, and the shared caller check.
const Refusal kRefusals[] = {
    {"DifferentialEvolution", "DEVOL",
     refusal<OptMethodDifferentialEvolution>(
         createOptMethodDifferentialEvolution,
         [](OptMethodDifferentialEvolution* m) { return m->setWeightingFactor(-1.0); })},
    {"SelfAdaptiveEvolution", "SEVOL",
     refusal<OptMethodSelfAdaptiveEvolution>(
         createOptMethodSelfAdaptiveEvolution,
         [](OptMethodSelfAdaptiveEvolution* m) { return m->setSexuality(-1); })},
    {"SimulatedAnnealing", "SIMAN",
     refusal<OptMethodSimulatedAnnealing>(
         createOptMethodSimulatedAnnealing,
         [](OptMethodSimulatedAnnealing* m) { return m->setAnnealingFactor(2.0); })},
    {"Arm", "ARM",
     refusal<OptMethodARM>(createOptMethodARM,
                           [](OptMethodARM* m) { return m->setMinimumImprovement(-1.0); })},
    {"Nlpql", "NLPQL",
     refusal<OptMethodNLPQL>(
         createOptMethodNLPQL,
         [](OptMethodNLPQL* m) { return m->setNumberOfParallelCalculations(0); })},
    {"MixedInteger", "MIP",
     refusal<OptMethodMIP>(createOptMethodMIP,
                           [](OptMethodMIP* m) { return m->setMaximumNumberOfSqpIterations(0); })},
    {"MissingCaller", "DEVOL",
     refusal<OptMethodDifferentialEvolution>(
         createOptMethodDifferentialEvolution,
         [](OptMethodDifferentialEvolution* m) { return m->check(); })},
};

INSTANTIATE_TEST_SUITE_P(EveryMethod,
                         StatusMessageTest,
                         ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
