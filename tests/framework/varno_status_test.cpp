#include "framework/varno_status.h"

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
constexpr int kLastCode = 89;

TEST(VarnoStatus, EveryCodeOfTheSpaceHasAMessageAndOnlyRegularEndsAreRegular) {
    for (int code = 0; code <= kLastCode; ++code) {
        const bool unused = kUnusedCodes.count(code) != 0;
        EXPECT_EQ(std::string(varnoStatusMessage(code)) == "Unknown status", unused) << code;
        EXPECT_EQ(varnoStatusIsRegularEnd(code), kRegularEnds.count(code) != 0 ? 1 : 0) << code;
    }
    for (int code : {-1, 90, 1350, 10010}) {
        EXPECT_STREQ(varnoStatusMessage(code), "Unknown status") << code;
        EXPECT_EQ(varnoStatusIsRegularEnd(code), 0) << code;
    }
}

// What a method logs for one of its codes is the code's message: the log line of each refused
// parameter, read back, against the table.
struct Refusal {
    const char* name;
    const char* tag;
    std::function<int(OptOptimizationProblem*, FILE*)> refuse;  // returns the setter's code
};

template <typename Method>
Method* withLog(Method* method, FILE* log) {
    method->setLogFile(log);
    return method;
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
    std::fclose(log);
    EXPECT_NE(code, 0);
    EXPECT_EQ(std::string(text),
              std::string(GetParam().tag) + ": " + varnoStatusMessage(code) + "\n");
    std::free(text);
    delete problem;
}

// One refusal per method, and the shared caller check.
const Refusal kRefusals[] = {
    {"DifferentialEvolution", "DEVOL",
     [](OptOptimizationProblem* p, FILE* log) {
         OptMethodDifferentialEvolution* m =
             withLog(createOptMethodDifferentialEvolution(nullptr, p), log);
         const int code = m->setWeightingFactor(-1.0);
         delete m;
         return code;
     }},
    {"SelfAdaptiveEvolution", "SEVOL",
     [](OptOptimizationProblem* p, FILE* log) {
         OptMethodSelfAdaptiveEvolution* m =
             withLog(createOptMethodSelfAdaptiveEvolution(nullptr, p), log);
         const int code = m->setSexuality(-1);
         delete m;
         return code;
     }},
    {"SimulatedAnnealing", "SIMAN",
     [](OptOptimizationProblem* p, FILE* log) {
         OptMethodSimulatedAnnealing* m =
             withLog(createOptMethodSimulatedAnnealing(nullptr, p), log);
         const int code = m->setAnnealingFactor(2.0);
         delete m;
         return code;
     }},
    {"Arm", "ARM",
     [](OptOptimizationProblem* p, FILE* log) {
         OptMethodARM* m = withLog(createOptMethodARM(nullptr, p), log);
         const int code = m->setMinimumImprovement(-1.0);
         delete m;
         return code;
     }},
    {"Nlpql", "NLPQL",
     [](OptOptimizationProblem* p, FILE* log) {
         OptMethodNLPQL* m = withLog(createOptMethodNLPQL(nullptr, p), log);
         const int code = m->setNumberOfParallelCalculations(0);
         delete m;
         return code;
     }},
    {"MixedInteger", "MIP",
     [](OptOptimizationProblem* p, FILE* log) {
         OptMethodMIP* m = withLog(createOptMethodMIP(nullptr, p), log);
         const int code = m->setMaximumNumberOfSqpIterations(0);
         delete m;
         return code;
     }},
    {"MissingCaller", "DEVOL",
     [](OptOptimizationProblem* p, FILE* log) {
         OptMethodDifferentialEvolution* m =
             withLog(createOptMethodDifferentialEvolution(nullptr, p), log);
         const int code = m->check();
         delete m;
         return code;
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryMethod,
                         StatusMessageTest,
                         ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
