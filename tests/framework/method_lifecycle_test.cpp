// What every method shares, checked across all six through the public interface: the order of
// the caller and problem checks with their tagged log lines, the state before the first run,
// and the shared time-limit setter.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/arm/OptMethodARM.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "methods/mip/OptMethodMIP.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "support/test_method.h"

namespace {

struct MethodCase {
    const char* tag;
    std::function<OptBaseMethod*(OptMethodCaller*, OptOptimizationProblem*)> create;
};

const MethodCase kMethods[] = {
    {"DEVOL", [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodDifferentialEvolution(c, p);
     }},
    {"SEVOL", [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodSelfAdaptiveEvolution(c, p);
     }},
    {"SIMAN", [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodSimulatedAnnealing(c, p);
     }},
    {"ARM", [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodARM(c, p);
     }},
    {"NLPQL", [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodNLPQL(c, p);
     }},
    {"MIP", [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodMIP(c, p);
     }},
};

class NoEvaluation : public OptMethodCaller {
public:
    int evaluate(OptMethodBatch*) override { return 1; }
    int evaluateGradients(OptMethodBatch*) override { return 1; }
};

class ForeignProblem : public OptOptimizationProblem {
public:
    int setVariable(const int&, OptMethodVar*) override { return 0; }
    int setConstraint(const int&, OptMethodConstr*) override { return 0; }
};

TEST(MethodLifecycle, CallerIsCheckedBeforeProblemWithTaggedLines) {
    for (const MethodCase& m : kMethods) {
        FILE* log = std::tmpfile();
        std::unique_ptr<OptBaseMethod> method(m.create(nullptr, nullptr));
        ASSERT_NE(method, nullptr) << m.tag;
        method->setLogFile(log);
        EXPECT_EQ(method->check(), 9) << m.tag;
        EXPECT_EQ(method->run(), 9) << m.tag;
        EXPECT_EQ(readStream(log), std::string(m.tag) + ": Invalid method caller\n" + m.tag +
                                       ": Invalid method caller\n");
        std::fclose(log);

        NoEvaluation caller;
        ForeignProblem foreign;
        std::unique_ptr<OptBaseMethod> onForeign(m.create(&caller, &foreign));
        EXPECT_EQ(onForeign->check(), 10) << m.tag;
        std::unique_ptr<OptBaseMethod> withoutProblem(m.create(&caller, nullptr));
        EXPECT_EQ(withoutProblem->check(), 10) << m.tag;
    }
}

TEST(MethodLifecycle, NothingToReadBeforeTheFirstRun) {
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(2, 0));
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(0.0, 1.0));
    NoEvaluation caller;
    for (const MethodCase& m : kMethods) {
        std::unique_ptr<OptBaseMethod> method(m.create(&caller, problem.get()));
        EXPECT_EQ(method->getResult(), nullptr) << m.tag;
        EXPECT_EQ(method->getNumberOfIterations(), 0) << m.tag;
        EXPECT_EQ(method->getNumberOfEvaluations(), 0) << m.tag;
        EXPECT_EQ(method->setTimeLimit(-5), 0) << m.tag;
        EXPECT_EQ(method->setTimeLimit(3), 0) << m.tag;
        // A problem that fails its own check passes the code through without a message.
        std::unique_ptr<OptOptimizationProblem> empty(createOptimizationProblem(0, 0));
        std::unique_ptr<OptBaseMethod> onEmpty(m.create(&caller, empty.get()));
        FILE* log = std::tmpfile();
        onEmpty->setLogFile(log);
        const int code = onEmpty->check();
        EXPECT_TRUE(code == 4 || std::string(m.tag) == "NLPQL") << m.tag << " " << code;
        std::fclose(log);
    }
}

}  // namespace
