// What every method shares, checked across all six through the public interface: the order of
// the caller and problem checks with their tagged log lines, the state before the first run,
// and the shared time-limit setter.
#include <gtest/gtest.h>

#include <cmath>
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
#include "mip/mip_temp_dir.h"
#include "support/test_method.h"

namespace {

struct MethodCase {
    const char* tag;
    std::function<OptBaseMethod*(OptMethodCaller*, OptOptimizationProblem*)> create;
};

const MethodCase kMethods[] = {
    {"DEVOL",
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodDifferentialEvolution(c, p);
     }},
    {"SEVOL",
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodSelfAdaptiveEvolution(c, p);
     }},
    {"SIMAN",
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodSimulatedAnnealing(c, p);
     }},
    {"ARM",
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodARM(c, p);
     }},
    {"NLPQL",
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
         return createOptMethodNLPQL(c, p);
     }},
    {"MIP",
     [](OptMethodCaller* c, OptOptimizationProblem* p) -> OptBaseMethod* {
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

// Runs that evaluate: the mixed-integer method writes its files into the working directory.
class MethodRun : public MipTempDirTest {};

// A quadratic bowl in the variables' own values (0 for a variable kind it does not read) and
// one constraint; `onEvaluation` may change the answer or call a setter of the running method.
class Bowl : public OptMethodCaller {
   public:
    std::function<int(int evaluation)> onEvaluation = [](int) { return 0; };
    int evaluations = 0;
    int evaluate(OptMethodBatch* batch) override {
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            const double x = *batch->doubleValue(0, d) - 0.3;
            *batch->responseValue(0, d) = x * x;
            *batch->responseValue(1, d) = x;
        }
        return onEvaluation(++evaluations);
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }
};

OptOptimizationProblem* bowlProblem() {
    OptOptimizationProblem* problem = createOptimizationProblem(2, 1);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0, 0.5));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-1.0, 1.0, 0.5));
    problem->setConstraint(0, createOptMethodHighConstraint(0.5));
    return problem;
}

// What a method does with a callback answer other than 0 and 1, as OptMethodCaller.h states:
// the evolution methods and annealing ignore it, ARM, NLPQL and the mixed-integer method stop
// with 16.
TEST_F(MethodRun, CallbackAnswersOtherThanZeroAndOne) {
    for (const MethodCase& m : kMethods) {
        const std::string tag = m.tag;
        const bool stops = tag == "ARM" || tag == "NLPQL" || tag == "MIP";
        for (int answer : {2, -1}) {
            std::unique_ptr<OptOptimizationProblem> problem(bowlProblem());
            Bowl caller;
            caller.onEvaluation = [answer](int evaluation) { return evaluation == 1 ? answer : 0; };
            std::unique_ptr<OptBaseMethod> method(m.create(&caller, problem.get()));
            const int status = method->run();
            if (stops) {
                EXPECT_EQ(status, 16) << tag << " answer " << answer;
                EXPECT_EQ(caller.evaluations, 1) << tag;
            } else {
                EXPECT_NE(status, 16) << tag << " answer " << answer;
                EXPECT_GT(caller.evaluations, 1) << tag;
            }
        }
    }
}

// A setter called from the callback with a value its validator rejects returns its code, and
// the run goes on with the valid value it had: the run never acts on the rejected one (a NaN
// weighting factor, for one, would make NaN trials reach the integer mapping). Afterwards the
// method still holds the valid value, so its check passes.
TEST_F(MethodRun, InvalidValueSetDuringARunIsRefused) {
    const struct {
        const char* tag;
        std::function<int(OptBaseMethod*)> setInvalid;
        int code;
    } cases[] = {
        {"DEVOL",
         [](OptBaseMethod* m) {
             return dynamic_cast<OptMethodDifferentialEvolution*>(m)->setWeightingFactor(NAN);
         },
         19},
        {"SEVOL",
         [](OptBaseMethod* m) {
             return dynamic_cast<OptMethodSelfAdaptiveEvolution*>(m)->setStepwidthMutationFactor(
                 NAN);
         },
         31},
        {"SIMAN",
         [](OptBaseMethod* m) {
             return dynamic_cast<OptMethodSimulatedAnnealing*>(m)->setAnnealingFactor(NAN);
         },
         36},
        {"ARM",
         [](OptBaseMethod* m) { return dynamic_cast<OptMethodARM*>(m)->setContraction(NAN); }, 69},
        {"NLPQL",
         [](OptBaseMethod* m) { return dynamic_cast<OptMethodNLPQL*>(m)->setAccuracy(NAN); }, 46},
        {"MIP", [](OptBaseMethod* m) { return dynamic_cast<OptMethodMIP*>(m)->setTolerance(NAN); },
         76},
    };
    for (const auto& c : cases) {
        const MethodCase* m = nullptr;
        for (const MethodCase& candidate : kMethods)
            if (std::string(candidate.tag) == c.tag) m = &candidate;
        ASSERT_NE(m, nullptr) << c.tag;
        std::unique_ptr<OptOptimizationProblem> problem(bowlProblem());
        Bowl caller;
        std::unique_ptr<OptBaseMethod> method(m->create(&caller, problem.get()));
        int answered = -1;
        caller.onEvaluation = [&](int evaluation) {
            if (evaluation == 2) answered = c.setInvalid(method.get());
            return 0;
        };
        method->run();
        EXPECT_EQ(answered, c.code) << c.tag;
        EXPECT_GT(caller.evaluations, 2) << c.tag << ": the run went on";
        EXPECT_EQ(method->check(), 0) << c.tag << ": the valid value stays";
        // Outside a run the value is stored as before, and check reports it.
        EXPECT_EQ(c.setInvalid(method.get()), c.code) << c.tag;
        EXPECT_EQ(method->check(), c.code) << c.tag;
    }
}

// Differential evolution on an integer and a stepped variable, the
// weighting factor set to NaN from the second evaluation. Every design stays a value of its
// variable.
TEST_F(MethodRun, NaNWeightingFactorNeverReachesTheMappings) {
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(2, 0));
    problem->setVariable(0, createOptMethodVarInt(-5, 5, false));
    problem->setVariable(1, createOptMethodVarDoubleStepped(0.0, 1.0, 0.125, false));
    class Recorder : public OptMethodCaller {
       public:
        OptMethodDifferentialEvolution* method = nullptr;
        int evaluations = 0;
        bool allInRange = true;
        int evaluate(OptMethodBatch* batch) override {
            if (++evaluations == 2) method->setWeightingFactor(NAN);
            for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
                const int k = *batch->intValue(0, d);
                const double s = *batch->doubleValue(1, d);
                allInRange = allInRange && k >= -5 && k <= 5 && s >= 0.0 && s <= 1.0 &&
                             std::fmod(s, 0.125) == 0.0;
                *batch->responseValue(0, d) = (k - 2) * (k - 2) + s;
            }
            return 0;
        }
        int evaluateGradients(OptMethodBatch*) override { return 1; }
    } caller;
    std::unique_ptr<OptMethodDifferentialEvolution> method(
        createOptMethodDifferentialEvolution(&caller, problem.get()));
    caller.method = method.get();
    method->setRandomSeed(4);
    EXPECT_EQ(method->run(), 23);
    EXPECT_GT(caller.evaluations, 2);
    EXPECT_TRUE(caller.allInRange);
}

}  // namespace
