// The MIP method through the library's public interface.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "methods/mip/OptMethodMIP.h"
#include "methods/mip/OptMethodMIPImpl.h"
#include "mip_temp_dir.h"
#include "mip_test_caller.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblem.h"

namespace {

class MipMethodTest : public MipTempDirTest {
   protected:
    void TearDown() override {
        release();
        MipTempDirTest::TearDown();
    }
    // Destroys the method, the caller and the problem, in that order.
    void release() {
        delete method;
        delete caller;
        delete problem;
        method = nullptr;
        caller = nullptr;
        problem = nullptr;
    }
    void make(int n, int m) {
        problem = dynamic_cast<OptOptimizationProblemImpl*>(createOptimizationProblem(n, m));
    }
    void start(MipFunction f) {
        caller = new MipTestCaller(problem, std::move(f));
        method = createOptMethodMIP(caller, problem);
    }
    // Reads the result design as doubles.
    MipDesign result() {
        OptMethodBatch* batch = method->getResult();
        MipDesign x(problem->getNumberOfVariables());
        for (size_t i = 0; i < x.size(); ++i) x[i] = caller->readValue(batch, int(i), 0);
        return x;
    }

    OptOptimizationProblemImpl* problem = nullptr;
    MipTestCaller* caller = nullptr;
    OptMethodMIP* method = nullptr;
};

TEST_F(MipMethodTest, ContinuousOnlyProblemEndsAfterOneSubproblemAndOneMoreEvaluation) {
    make(2, 0);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 3.0));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 3.0));
    start([](const MipDesign& x) {
        return MipResponses{(x[0] - 1) * (x[0] - 1) + (x[1] + 2) * (x[1] + 2)};
    });
    method->setMaximumNumberOfSqpIterations(50);
    ASSERT_EQ(method->run(), 80);
    const MipDesign x = result();
    EXPECT_NEAR(x[0], 1.0, 1e-3);
    EXPECT_NEAR(x[1], -2.0, 1e-3);
    // The last batch is the single evaluation of the final point.
    EXPECT_EQ(caller->designs.back(), x);
    EXPECT_EQ(method->getNumberOfIterations(), caller->batches);
}

TEST_F(MipMethodTest, IntegerAndContinuous) {
    make(2, 0);
    problem->setVariable(0, createOptMethodVarInt(0, 5, 0, false));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 0.0));
    start([](const MipDesign& x) {
        return MipResponses{(x[0] - 2.6) * (x[0] - 2.6) + (x[1] - 1) * (x[1] - 1)};
    });
    ASSERT_EQ(method->run(), 80);
    const MipDesign x = result();
    EXPECT_EQ(x[0], 3.0);
    EXPECT_NEAR(x[1], 1.0, 1e-3);
    // A second run starts from the start values again and repeats the first.
    const int batches = method->getNumberOfIterations();
    const std::vector<MipDesign> designs = caller->designs;
    caller->designs.clear();
    ASSERT_EQ(method->run(), 80);
    EXPECT_EQ(method->getNumberOfIterations(), batches);
    EXPECT_EQ(caller->designs, designs);
    EXPECT_EQ(result(), x);
}

// An integer whose range holds more values than an int: the search still walks from the start
// to the optimum instead of rejecting the variable as one of a single value.
TEST_F(MipMethodTest, IntegerWiderThanTheIntRange) {
    make(1, 0);
    problem->setVariable(0, createOptMethodVarInt(-2000000000, 2000000000, 0, false));
    start([](const MipDesign& x) { return MipResponses{(x[0] - 3) * (x[0] - 3)}; });
    method->setMaximumNumberOfIterations(100);
    ASSERT_EQ(method->run(), 80);
    EXPECT_EQ(result(), (MipDesign{3.0}));
}

// Every value of a wide integer range is reachable: maximising k ends at the top of the range,
// minimising it at the bottom, also where the range holds more than 2^31 values.
TEST_F(MipMethodTest, EndsOfWideIntegerRangesAreReachable) {
    constexpr int kMax = 2147483647;
    const struct {
        int low, high, start;
        double sign;  // +1 minimises k, -1 maximises it
        int optimum;
    } cases[] = {
        {-1100000000, 1100000000, 0, -1.0, 1100000000},
        {-1100000000, 1100000000, 0, 1.0, -1100000000},
        {-kMax, kMax, 0, -1.0, kMax},
        {-kMax, kMax, 5, 1.0, -kMax},
    };
    for (const auto& c : cases) {
        make(1, 0);
        problem->setVariable(0, createOptMethodVarInt(c.low, c.high, c.start, false));
        const double sign = c.sign;
        start([sign](const MipDesign& x) { return MipResponses{sign * x[0]}; });
        method->setMaximumNumberOfIterations(100);
        EXPECT_EQ(method->run(), 80) << c.low << " " << c.high << " " << sign;
        EXPECT_EQ(result(), (MipDesign{double(c.optimum)}))
            << c.low << " " << c.high << " " << sign;
        release();
    }
}

// The log of a run, read back from a file in the test's directory.
class LogFile {
   public:
    LogFile() : file_(std::fopen("method.log", "w+")) {}
    ~LogFile() { std::fclose(file_); }
    FILE* get() const { return file_; }
    std::string text() const {
        std::fflush(file_);
        std::ifstream in("method.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

   private:
    FILE* file_;
};

TEST_F(MipMethodTest, ParametersValidateWithTheirCodesAndMessages) {
    make(1, 0);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0));
    start([](const MipDesign& x) { return MipResponses{x[0] * x[0]}; });
    LogFile log;
    method->setLogFile(log.get());
    struct Case {
        std::function<int(OptMethodMIP*)> setBad;
        std::function<int(OptMethodMIP*)> setGood;
        int code;
        const char* message;
    } cases[] = {
        {[](OptMethodMIP* m) { return m->setMaximumNumberOfIterations(0); },
         [](OptMethodMIP* m) { return m->setMaximumNumberOfIterations(1); }, 75,
         "MIP: Invalid maximum number of iterations\n"},
        {[](OptMethodMIP* m) { return m->setTolerance(0.0); },
         [](OptMethodMIP* m) { return m->setTolerance(1e-6); }, 76, "MIP: Invalid tolerance\n"},
        {[](OptMethodMIP* m) { return m->setMaximumNumberOfSqpIterations(0); },
         [](OptMethodMIP* m) { return m->setMaximumNumberOfSqpIterations(10); }, 77,
         "MIP: Invalid maximum number of iterations of the SQP algorithm\n"},
        {[](OptMethodMIP* m) { return m->setGradientMethod(2); },
         [](OptMethodMIP* m) { return m->setGradientMethod(1); }, 78,
         "MIP: Invalid gradient method\n"},
        {[](OptMethodMIP* m) { return m->setMachinePrecision(-1e-8); },
         [](OptMethodMIP* m) { return m->setMachinePrecision(1e-8); }, 79,
         "MIP: Invalid machine precision\n"},
    };
    for (const Case& c : cases) {
        const size_t before = log.text().size();
        EXPECT_EQ(c.setBad(method), c.code);
        EXPECT_EQ(log.text().substr(before), c.message);
        // The invalid value stays stored until it is replaced.
        EXPECT_EQ(method->check(), c.code);
        EXPECT_EQ(method->run(), c.code);
        EXPECT_EQ(c.setGood(method), 0);
        EXPECT_EQ(method->check(), 0);
    }
    const bool flag = false;
    EXPECT_EQ(method->setRelaxedStart(flag), 0);
    EXPECT_EQ(method->setQuadraticModel(flag), 0);
    EXPECT_EQ(method->setRelativeImprovement(-3.0), 0);
    EXPECT_EQ(method->setNonRelaxableNeighbours(flag), 0);
    EXPECT_EQ(method->setCacheSubproblems(flag), 0);
    EXPECT_EQ(method->setMixedDerivatives(flag), 0);
    EXPECT_EQ(method->setTimeLimit(5), 0);
}

TEST_F(MipMethodTest, CheckReportsCallerAndProblemFirst) {
    LogFile log;
    OptMethodMIP* m = createOptMethodMIP(nullptr, nullptr);
    m->setLogFile(log.get());
    EXPECT_EQ(m->check(), 9);
    delete m;
    MipTestCaller dummy(nullptr, nullptr);
    m = createOptMethodMIP(&dummy, nullptr);
    m->setLogFile(log.get());
    EXPECT_EQ(m->run(), 10);
    delete m;
    EXPECT_EQ(log.text(), "MIP: Invalid method caller\nMIP: Invalid problem definition\n");
    make(2, 0);
    problem->setVariable(0, createOptMethodVarInt(0, 3, false));
    start([](const MipDesign&) { return MipResponses{0.0}; });
    EXPECT_EQ(method->check(), 5);  // variable 1 missing: the problem's own code
}

// Problems the solver's preparation rejects: the run ends with 82 and the solver's message.
TEST_F(MipMethodTest, PreparationFailuresEndWithTheSolversMessage) {
    struct Case {
        const char* name;
        std::function<OptMethodVar*()> variable;
        const char* message;
    } cases[] = {
        {"one-value list",
         [] {
             double v[] = {2.0};
             return createOptMethodVarDoubleList(1, v, 2.0, false);
         },
         "MIP: There are value sets containing none or only one value (if one: the\ndesign "
         "variable can be fixed in the original problem)!\n"},
        {"step zero", [] { return createOptMethodVarDoubleStepped(0.0, 1.0, 0.0, 0.0, false); },
         "MIP: Stepped Varaibles may not have an increment 0!\n"},
        {"off-grid start",
         [] { return createOptMethodVarDoubleStepped(0.0, 1.0, 0.25, 0.3, false); },
         "MIP: There are initial values for design variables which are not feasible!\n"},
        {"string start not in the list",
         [] {
             char a[] = "a", b[] = "b";
             char* names[] = {a, b};
             char other[] = "z";
             return createOptMethodVarString(2, names, other);
         },
         "MIP: There are initial values for design variables which are not feasible!\n"},
    };
    for (const Case& c : cases) {
        make(2, 0);
        problem->setVariable(0, c.variable());
        problem->setVariable(1, createOptMethodVarDoubleLowHigh(-1.0, 1.0));
        start([](const MipDesign&) { return MipResponses{0.0}; });
        LogFile log;
        method->setLogFile(log.get());
        EXPECT_EQ(method->run(), 82) << c.name;
        EXPECT_EQ(log.text(), c.message) << c.name;
        EXPECT_EQ(caller->evaluations, 0) << c.name;
        release();
    }
}

// An objective that falls at every evaluation makes every move an improvement, so the search
// walks back onto a discrete point it has accepted before.
TEST_F(MipMethodTest, AcceptedRepeatEndsWithTheLoopMessage) {
    make(1, 0);
    problem->setVariable(0, createOptMethodVarInt(0, 4, 2, false));
    int calls = 0;
    start([&](const MipDesign&) { return MipResponses{100.0 - ++calls}; });
    method->setCacheSubproblems(false);
    method->setMaximumNumberOfIterations(100);
    LogFile log;
    method->setLogFile(log.get());
    EXPECT_EQ(method->run(), 82);
    EXPECT_EQ(log.text(), "MIP: Solver termination: Solver runs into an infinite loop!\n");
    // Start 2, neighbour 1, far end 0, then back to 1.
    std::vector<double> path;
    for (const MipDesign& d : caller->designs) path.push_back(d[0]);
    EXPECT_EQ(path, (std::vector<double>{2, 1, 0, 1}));
}

// Seventy three-valued integers: one neighbourhood pass with two scans poses more
// than 200 fixed subproblems, so the fixed cache overflows into its file.
class ManyIntegers {
   public:
    static constexpr int kCount = 70;
    static void build(OptOptimizationProblemImpl* p) {
        for (int i = 0; i < kCount; ++i) p->setVariable(i, createOptMethodVarInt(0, 2, 0, false));
    }
    static MipResponses f(const MipDesign& x) {
        double s = 0.0;
        for (double v : x) s += (v - 1) * (v - 1);
        return MipResponses{s};
    }
};

TEST_F(MipMethodTest, CacheOverflowFileIsRemovedAtTheEndAndKeptAfterAnInterruption) {
    make(ManyIntegers::kCount, 0);
    ManyIntegers::build(problem);
    start(ManyIntegers::f);
    method->setMaximumNumberOfIterations(1000);
    ASSERT_EQ(method->run(), 80);
    EXPECT_FALSE(exists("NonRelaxNlp.nlp"));
    for (double v : result()) EXPECT_EQ(v, 1.0);
    const int full = caller->evaluations;
    ASSERT_GT(full, 210);

    // The same run stopped by the caller late in the search leaves the file in place.
    delete method;
    delete caller;
    start(ManyIntegers::f);
    method->setMaximumNumberOfIterations(1000);
    caller->stopAfter = full - 2;
    EXPECT_EQ(method->run(), 16);
    EXPECT_EQ(method->getNumberOfIterations(), full - 2);
    EXPECT_TRUE(exists("NonRelaxNlp.nlp"));
    // The next solver starts without it.
    delete method;
    delete caller;
    start(ManyIntegers::f);
    method->setMaximumNumberOfIterations(1000);
    ASSERT_EQ(method->run(), 80);
    EXPECT_EQ(caller->evaluations, full);
}

TEST_F(MipMethodTest, CachesAnswerRepeatedSubproblems) {
    // Two integers and a continuous variable: the quadratic model's stencils and the scans meet
    // the same discrete points again.
    auto build = [this] {
        make(3, 0);
        problem->setVariable(0, createOptMethodVarInt(-4, 4, -4, false));
        problem->setVariable(1, createOptMethodVarInt(-4, 4, 4, false));
        problem->setVariable(2, createOptMethodVarDoubleLowHigh(-3.0, 3.0, 0.0));
    };
    auto f = [](const MipDesign& x) {
        return MipResponses{(x[0] - 1.2) * (x[0] - 1.2) + (x[1] + 0.7) * (x[1] + 0.7) +
                            (x[2] - 0.1 * x[0]) * (x[2] - 0.1 * x[0])};
    };
    int evaluations[2];
    MipDesign found[2];
    for (int cached = 0; cached < 2; ++cached) {
        build();
        start(f);
        method->setQuadraticModel(true);
        method->setMaximumNumberOfIterations(100);
        method->setCacheSubproblems(cached == 1);
        ASSERT_EQ(method->run(), 80);
        evaluations[cached] = caller->evaluations;
        found[cached] = result();
        release();
    }
    EXPECT_EQ(found[0][0], 1.0);
    EXPECT_EQ(found[0][1], -1.0);
    EXPECT_EQ(found[1][0], 1.0);
    EXPECT_EQ(found[1][1], -1.0);
    EXPECT_LT(evaluations[1], evaluations[0]);
}

TEST_F(MipMethodTest, InterruptionInTheMiddleOfASubproblem) {
    make(2, 0);
    problem->setVariable(0, createOptMethodVarInt(0, 5, 0, false));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 0.0));
    start([](const MipDesign& x) {
        return MipResponses{(x[0] - 2.6) * (x[0] - 2.6) + (x[1] - 1) * (x[1] - 1)};
    });
    caller->stopAfter = 1;
    LogFile log;
    method->setLogFile(log.get());
    EXPECT_EQ(method->run(), 16);
    EXPECT_EQ(method->getNumberOfIterations(), 1);
    EXPECT_EQ(log.text(), "MIP: Interrupted\n");
    // The result is the start point, the best the solver holds.
    EXPECT_EQ(result(), (MipDesign{0.0, 0.0}));
}

}  // namespace

namespace {

// A relaxed start whose relaxed subproblem cannot meet the constraint goes to the feasibility
// phase: it steps the integer toward the bound where the squared violation falls.
class FeasibilityPhaseTest : public MipMethodTest {
   protected:
    void build(double needed) {
        make(2, 1);
        problem->setVariable(0, createOptMethodVarInt(0, 10, 0, false));
        problem->setVariable(1, createOptMethodVarDoubleStepped(0.0, 1.0, 0.5, 0.0, true));
        problem->setConstraint(0, createOptMethodLowConstraint(needed));
        start([](const MipDesign& x) {
            return MipResponses{(x[0] - 7) * (x[0] - 7) + x[1], x[0] + x[1]};
        });
        method->setMaximumNumberOfIterations(100);
    }
    // The integer values of the feasibility steps: relaxed subproblems start at the integer's
    // value with the stepped variable free.
    std::vector<double> integerValuesTried() const {
        std::vector<double> values;
        for (const MipDesign& d : caller->designs) {
            if (values.empty() || values.back() != d[0]) values.push_back(d[0]);
        }
        return values;
    }
};

TEST_F(FeasibilityPhaseTest, FindsAFeasiblePointAndThenTheOptimum) {
    build(6.0);
    ASSERT_EQ(method->run(), 80);
    EXPECT_EQ(result(), (MipDesign{7.0, 0.0}));
    // Base at 0, probe at 1, then the full step to the upper bound.
    const std::vector<double> tried = integerValuesTried();
    ASSERT_GE(tried.size(), 3u);
    EXPECT_EQ((std::vector<double>(tried.begin(), tried.begin() + 3)),
              (std::vector<double>{0, 1, 10}));
}

TEST_F(FeasibilityPhaseTest, ShortensTheStepByTenthsAndGivesUp) {
    build(20.0);
    LogFile log;
    method->setLogFile(log.get());
    EXPECT_EQ(method->run(), 82);
    EXPECT_EQ(log.text(), "MIP: No feasible initial values found!\n");
    // Factors 1.0, 0.9, ..., 0.1 from the base 0; the last step lands on the probe at 1, whose
    // failed subproblem the cache answers.
    EXPECT_EQ(integerValuesTried(), (std::vector<double>{0, 1, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
}

// The feasibility phase finds a feasible relaxed point, but its rounding evaluates to an
// unusable objective (1e300), so the search falls back to the infeasible start point. Nothing
// has been accepted, so another feasibility phase would repeat the first one exactly and the
// search would go round for ever (with the cache, inside one call, without evaluations).
TEST_F(MipMethodTest, AFeasibilityPhaseIsNotRepeatedFromTheSameStart) {
    for (const bool cache : {false, true}) {
        make(2, 1);
        problem->setVariable(0, createOptMethodVarInt(0, 5, 0, false));
        problem->setVariable(1, createOptMethodVarDoubleStepped(0.0, 10.0, 1.0, 0.0, true));
        problem->setConstraint(0, createOptMethodLowConstraint(12.5));
        start([](const MipDesign& x) {
            const double f = x[0] == 5.0 && x[1] == 3.0 ? 1e300 : (x[1] - 3) * (x[1] - 3) + x[0];
            return MipResponses{f, x[1] + 2 * x[0]};
        });
        method->setCacheSubproblems(cache);
        method->setMaximumNumberOfSqpIterations(30);
        caller->stopAfter = 2000;  // guards the run without the cache
        LogFile log;
        method->setLogFile(log.get());
        ASSERT_EQ(method->run(), 82) << "cache " << cache;
        EXPECT_EQ(log.text(), "MIP: No feasible initial values found!\n");
        release();
    }
}

}  // namespace

namespace {

// Paths of the neighbourhood and line searches on integer problems without continuous
// variables, where every subproblem is one evaluation and the cache answers repeats.
TEST_F(MipMethodTest, NeighbourhoodAndLineSearchPaths) {
    struct Case {
        const char* name;
        std::vector<int> starts;
        std::function<double(const MipDesign&)> f;
        std::vector<MipDesign> path;
        int maximumIterations = 100;
        double relativeImprovement = -1.0;
    };
    const Case cases[] = {
        {"every neighbour worse: one scan each way, then the start again",
         {2, 0},
         [](const MipDesign& x) { return (x[0] - 2) * (x[0] - 2) + x[1] * x[1]; },
         {{2, 0}, {1, 0}, {2, 1}, {3, 0}, {2, 0}}},
        {"two moves in one scan: far ends together, then halving toward the best point",
         {4, 4},
         [](const MipDesign& x) {
             return (x[0] - 1.2) * (x[0] - 1.2) + (x[1] - 1.4) * (x[1] - 1.4);
         },
         {{4, 4},
          {3, 4},
          {3, 3},  // first scan: both lower neighbours improve
          {0, 0},  // far ends improve
          {1, 0},
          {1, 1},  // the next scan moves both up
          {8, 8},  // far ends worse; halving 3 steps returns to the start
                   // (answered by the cache), halving once more:
          {2, 2},  // worse; halving to 0 steps moves nothing
          {0, 1},
          {2, 1},
          {1, 2},  // the last scans find nothing ({1, 0} is cached)
          {1, 1}}},
        {"one improvement allowed",
         {0, 0},
         [](const MipDesign& x) { return (x[0] - 5) * (x[0] - 5) + (x[1] - 5) * (x[1] - 5); },
         {{0, 0}, {1, 0}, {1, 0}},
         1},
        {"relative improvement reached: 50 -> 41 -> 32 is more than a third",
         {0, 0},
         [](const MipDesign& x) { return (x[0] - 5) * (x[0] - 5) + (x[1] - 5) * (x[1] - 5); },
         {{0, 0}, {1, 0}, {1, 1}, {1, 1}},
         100,
         1.0 / 3.0},
    };
    for (const Case& c : cases) {
        const int n = int(c.starts.size());
        make(n, 0);
        for (int i = 0; i < n; ++i)
            problem->setVariable(i, createOptMethodVarInt(0, 8, c.starts[i], false));
        auto f = c.f;
        start([f](const MipDesign& x) { return MipResponses{f(x)}; });
        method->setMaximumNumberOfIterations(c.maximumIterations);
        method->setRelativeImprovement(c.relativeImprovement);
        EXPECT_EQ(method->run(), 80) << c.name;
        EXPECT_EQ(caller->designs, c.path) << c.name;
        release();
    }
}

}  // namespace

namespace {

// On a quadratic in two integers the stencils' second differences are exact. The gradient at a
// first value is a forward difference, biased by half a step of curvature, so the first model
// step solves H d = -g with g = (-10.85, -12.2) at (0, 0): d = (4.81, 2.45), rounded (5, 2).
TEST_F(MipMethodTest, QuadraticModelOfTwoIntegers) {
    make(2, 0);
    problem->setVariable(0, createOptMethodVarInt(0, 8, 0, false));
    problem->setVariable(1, createOptMethodVarInt(0, 8, 0, false));
    start([](const MipDesign& x) {
        const double u = x[0] - 5.2, v = x[1] - 2.9;
        return MipResponses{u * u + 2 * v * v + 0.5 * u * v};
    });
    method->setQuadraticModel(true);
    method->setMixedDerivatives(true);
    method->setMaximumNumberOfIterations(100);
    ASSERT_EQ(method->run(), 80);
    EXPECT_EQ(result(), (MipDesign{5, 3}));
    const std::vector<MipDesign> firstDesigns(caller->designs.begin(), caller->designs.begin() + 7);
    // Start, forward stencils along each variable, the pair's corner (its other points are
    // answered by the cache), then the model step.
    EXPECT_EQ(firstDesigns,
              (std::vector<MipDesign>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}, {1, 1}, {5, 2}}));
    const SqpBasedMip* solver = dynamic_cast<OptMethodMIPImpl*>(method)->getSolver();
    ASSERT_EQ(solver->model.hessian().size(), 4u);
    EXPECT_NEAR(solver->model.hessian()[0], 2.0, 1e-9);
    EXPECT_NEAR(solver->model.hessian()[1], 0.5, 1e-9);
    EXPECT_NEAR(solver->model.hessian()[2], 0.5, 1e-9);
    EXPECT_NEAR(solver->model.hessian()[3], 4.0, 1e-9);
}

}  // namespace

namespace {

// The relaxed optimum 1.4 rounds to 1, which violates the constraint; the enumerated
// candidates put the upper value 2 first, which holds.
TEST_F(MipMethodTest, RoundingFallsBackToTheEnumeratedCandidates) {
    make(1, 1);
    problem->setVariable(0, createOptMethodVarDoubleStepped(0.0, 3.0, 1.0, 0.0, true));
    problem->setConstraint(0, createOptMethodLowConstraint(1.4));
    start([](const MipDesign& x) { return MipResponses{(x[0] - 1.2) * (x[0] - 1.2), x[0]}; });
    method->setMaximumNumberOfSqpIterations(30);
    ASSERT_EQ(method->run(), 80);
    EXPECT_EQ(result(), (MipDesign{2.0}));
    // After the relaxed subproblem's points: the nearest rounding, then the first candidate,
    // then the final evaluation.
    const size_t count = caller->designs.size();
    ASSERT_GE(count, 4u);
    EXPECT_EQ((std::vector<MipDesign>(caller->designs.end() - 3, caller->designs.end())),
              (std::vector<MipDesign>{{1.0}, {2.0}, {2.0}}));
}

}  // namespace

// ---- working directory, failed file operations, failed responses -------------------------

// Integer k in [0, 6] (start 1), x and y in [-2, 3] (starts 0.3 and 2.0):
// f = (k - 4.2)^2 + (x - 1)^2 + (y - 0.5)^2 + 0.1 k x subject to x + y + 0.1 k <= 4.
void buildCoupledProblem(OptOptimizationProblemImpl* p, bool relaxable = false) {
    p->setVariable(0, createOptMethodVarInt(0, 6, 1, relaxable));
    p->setVariable(1, createOptMethodVarDoubleLowHigh(-2.0, 3.0, 0.3));
    p->setVariable(2, createOptMethodVarDoubleLowHigh(-2.0, 3.0, 2.0));
    p->setConstraint(0, createOptMethodHighConstraint(4.0));
}
MipResponses coupled(const MipDesign& v) {
    const double k = v[0], x = v[1], y = v[2];
    return MipResponses{
        (k - 4.2) * (k - 4.2) + (x - 1) * (x - 1) + (y - 0.5) * (y - 0.5) + 0.1 * k * x,
        x + y + 0.1 * k};
}

std::string makeFolder(const std::string& name) {
    std::filesystem::create_directory(name);
    return (std::filesystem::current_path() / name).string();
}

TEST_F(MipMethodTest, AnUnusableWorkingDirectoryIsReportedWithItsName) {
    make(3, 1);
    buildCoupledProblem(problem);
    start(coupled);
    LogFile log;
    method->setLogFile(log.get());
    writeFile("plain", "not a folder");
    const std::string missing = (std::filesystem::current_path() / "missing").string();
    EXPECT_EQ(method->setWorkingDirectory(missing.c_str()), 87);
    EXPECT_EQ(method->check(), 87);
    EXPECT_EQ(method->setWorkingDirectory("plain"), 87);
    EXPECT_EQ(method->run(), 87);
    EXPECT_EQ(caller->evaluations, 0);
    EXPECT_EQ(log.text(), "MIP: Unusable working directory " + missing +
                              ": No such file or directory\n"
                              "MIP: Unusable working directory " +
                              missing +
                              ": No such file or directory\n"
                              "MIP: Unusable working directory plain: Not a directory\n"
                              "MIP: Unusable working directory plain: Not a directory\n");
    // Null and empty both mean the current directory.
    EXPECT_EQ(method->setWorkingDirectory(nullptr), 0);
    EXPECT_EQ(method->setWorkingDirectory(""), 0);
    ASSERT_EQ(method->run(), 80);
    EXPECT_TRUE(exists("IterateOut.out"));
}

TEST_F(MipMethodTest, FilesGoToTheWorkingDirectoryOnly) {
    make(3, 1);
    buildCoupledProblem(problem);
    start(coupled);
    const std::string folder = makeFolder("run");
    ASSERT_EQ(method->setWorkingDirectory(folder.c_str()), 0);
    ASSERT_EQ(method->run(), 80);
    EXPECT_EQ(caller->batches, 38);
    for (const char* name : {"IterateOut.out", "SQP_Info.out", ".SQPSTAT"}) {
        EXPECT_TRUE(exists(folder + "/" + name)) << name;
        EXPECT_FALSE(exists(name)) << name;
    }
}

// What a run in a child process with a file-size limit of `limit` bytes (a full disk) reports;
// the child reports through a pipe, which the limit does not apply to.
struct LimitedRun {
    int status = -1;
    int evaluations = -1;
    std::string log;
};

LimitedRun runWithFileSizeLimit(const std::function<OptMethodMIP*(MipTestCaller*&)>& create,
                                rlim_t limit) {
    // Without a working mend the run would never end: the caller stops it after this many
    // evaluations, and the parent gives up on the child after this many seconds.
    constexpr int kEvaluationBudget = 20000;
    constexpr int kSecondsToWait = 120;
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        FILE* out = fdopen(channel[1], "w");
        MipTestCaller* caller = nullptr;
        OptMethodMIP* method = create(caller);
        caller->stopAfter = kEvaluationBudget;
        method->setLogFile(out);
        const int status = method->run();
        std::fprintf(out, "%d %d\n", status, caller->evaluations);
        std::fclose(out);
        delete method;
        delete caller;
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[256];
    for (int waited = 0; waited < kSecondsToWait * 10; ++waited) {
        pollfd ready{channel[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    LimitedRun run;
    const size_t lastLine = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    const size_t numbers = lastLine == std::string::npos ? 0 : lastLine + 1;
    if (std::sscanf(text.c_str() + numbers, "%d %d", &run.status, &run.evaluations) == 2)
        run.log = text.substr(0, numbers);
    return run;
}

// A state file that cannot be written ends the run with the file and the reason, whether an
// earlier run left its state in the folder (which a later call would otherwise read for ever)
// or not (which ended with a misleading "No feasible initial values found!").
TEST_F(MipMethodTest, AStateFileThatCannotBeWrittenEndsTheRun) {
    for (const bool staleState : {true, false}) {
        const std::string folder = makeFolder(staleState ? "stale" : "fresh");
        if (staleState) {
            make(3, 1);
            buildCoupledProblem(problem);
            start(coupled);
            method->setWorkingDirectory(folder.c_str());
            ASSERT_EQ(method->run(), 80);
            ASSERT_EQ(caller->batches, 38);
            ASSERT_TRUE(exists(folder + "/.SQPSTAT"));
            release();
        }
        make(3, 1);
        buildCoupledProblem(problem);
        const LimitedRun run = runWithFileSizeLimit(
            [&](MipTestCaller*& c) {
                c = new MipTestCaller(problem, coupled);
                OptMethodMIP* m = createOptMethodMIP(c, problem);
                m->setWorkingDirectory(folder.c_str());
                return m;
            },
            100);
        EXPECT_EQ(run.status, 88) << staleState;
        EXPECT_EQ(run.log, "MIP: Unable to write file " + folder + "/.SQPSTAT: File too large\n")
            << staleState;
        EXPECT_LE(run.evaluations, 10) << staleState;
        EXPECT_FALSE(exists(folder + "/.SQPSTAT")) << staleState;
        release();
    }
}

// A state file read back with a value that is not a number (written by someone else between
// two engine calls) ends the run; it never becomes a result.
TEST_F(MipMethodTest, AStateFileHoldingNaNEndsTheRun) {
    make(3, 1);
    buildCoupledProblem(problem);
    const std::string folder = makeFolder("run");
    const std::string state = folder + "/.SQPSTAT";
    start([&](const MipDesign& v) {
        if (caller->evaluations == 6 && exists(state)) {
            std::string bytes = readFile(state);
            const double nan = std::nan("");
            std::memcpy(&bytes[bytes.size() - sizeof nan], &nan, sizeof nan);
            writeFile(state, bytes);
        }
        return coupled(v);
    });
    method->setWorkingDirectory(folder.c_str());
    LogFile log;
    method->setLogFile(log.get());
    testing::internal::CaptureStderr();
    EXPECT_EQ(method->run(), 88);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.text(), "MIP: Unable to read file " + state +
                              ": it holds a value that is not a finite number\n");
}

// Failed responses (NaN, infinite, or marked failed by the caller) lose to every evaluated
// value and never become the result. One integer x in [0, 5] from 2, f = (x - 3.4)^2 and
// g = x <= 100 unless the case says otherwise: the optimum is x = 3.
TEST_F(MipMethodTest, FailedResponsesNeverBecomeTheResult) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        double failingAt;   // the design whose response fails
        double objective;   // its objective there
        double constraint;  // its constraint value there
        bool marked;        // the caller marks both responses there failed
        int status;
        double x;
    };
    const Case cases[] = {
        {"infinite objective", 1, -HUGE_VAL, 0, false, 80, 3},
        {"marked failed", 1, -100, 0, true, 80, 3},
        // x = 3 fails, so the local search stays at 2 (4 is no neighbour of 2).
        {"NaN constraint at the optimum", 3, 0.16, nan, false, 80, 2},
        // The start itself fails: without a relaxation there is no feasible start.
        {"NaN objective at the start", 2, nan, 0, false, 82, 2},
    };
    struct MarkingCaller : MipTestCaller {
        using MipTestCaller::MipTestCaller;
        int evaluate(OptMethodBatch* batch) override {
            const int stop = MipTestCaller::evaluate(batch);
            for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
                if (*batch->intValue(0, d) != markAt) continue;
                *batch->responseStatus(0, d) = 1;
                *batch->responseStatus(1, d) = 1;
            }
            return stop;
        }
        int markAt = -1;
    };
    for (const Case& c : cases) {
        make(1, 1);
        problem->setVariable(0, createOptMethodVarInt(0, 5, 2, false));
        problem->setConstraint(0, createOptMethodHighConstraint(100.0));
        auto* marking = new MarkingCaller(problem, [&c](const MipDesign& v) {
            if (v[0] == c.failingAt) return MipResponses{c.objective, c.constraint};
            return MipResponses{(v[0] - 3.4) * (v[0] - 3.4), v[0]};
        });
        if (c.marked) marking->markAt = static_cast<int>(c.failingAt);
        caller = marking;
        method = createOptMethodMIP(caller, problem);
        EXPECT_EQ(method->run(), c.status) << c.name;
        if (c.status == 80) {
            EXPECT_EQ(result()[0], c.x) << c.name;
            EXPECT_TRUE(std::isfinite(*method->getResult()->responseValue(0, 0))) << c.name;
            EXPECT_TRUE(std::isfinite(*method->getResult()->responseValue(1, 0))) << c.name;
        }
        release();
    }
}

// A continuous variable whose objective fails beyond 3.2 and at the start of no subproblem:
// the line search takes a failed trial point for a rejected one and shrinks its step, and
// differences that fail end the subproblem at its last good iterate.
TEST_F(MipMethodTest, FailedTrialPointsAndDifferencesShrinkTheSqpStep) {
    for (const double edge : {3.2, 3.0}) {
        make(2, 1);
        problem->setVariable(0, createOptMethodVarInt(0, 4, 1, false));
        problem->setVariable(1, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 0.0));
        problem->setConstraint(0, createOptMethodHighConstraint(10.0));
        start([edge](const MipDesign& v) {
            const double k = v[0], x = v[1];
            const double f = x > edge ? std::nan("") : (x - 3) * (x - 3) + (k - 2) * (k - 2);
            return MipResponses{f, x + k};
        });
        method->setMaximumNumberOfSqpIterations(30);
        ASSERT_EQ(method->run(), 80) << edge;
        const MipDesign x = result();
        EXPECT_EQ(x[0], 2.0) << edge;
        EXPECT_NEAR(x[1], 3.0, 1e-2) << edge;
        EXPECT_TRUE(std::isfinite(*method->getResult()->responseValue(0, 0))) << edge;
        release();
    }
}

// Two runs at the same time in two threads, each with a folder of its own, evaluate exactly
// the designs that the same runs evaluate one after the other.
TEST_F(MipMethodTest, TwoRunsAtOnceInTwoFoldersMatchTwoRunsInTurn) {
    struct Run {
        OptOptimizationProblemImpl* problem = nullptr;
        MipTestCaller* caller = nullptr;
        OptMethodMIP* method = nullptr;
        int status = -1;
        explicit Run(const std::string& folder, bool relaxable) {
            problem = dynamic_cast<OptOptimizationProblemImpl*>(createOptimizationProblem(3, 1));
            buildCoupledProblem(problem, relaxable);
            caller = new MipTestCaller(problem, coupled);
            method = createOptMethodMIP(caller, problem);
            method->setQuadraticModel(true);
            method->setWorkingDirectory(folder.c_str());
        }
        ~Run() {
            delete method;
            delete caller;
            delete problem;
        }
    };
    const std::string first = makeFolder("first"), second = makeFolder("second");
    Run inTurnA(first, false), inTurnB(second, true);
    inTurnA.status = inTurnA.method->run();
    inTurnB.status = inTurnB.method->run();
    ASSERT_EQ(inTurnA.status, 80);
    ASSERT_EQ(inTurnB.status, 80);

    Run atOnceA(first, false), atOnceB(second, true);
    std::thread a([&] { atOnceA.status = atOnceA.method->run(); });
    std::thread b([&] { atOnceB.status = atOnceB.method->run(); });
    a.join();
    b.join();
    EXPECT_EQ(atOnceA.status, 80);
    EXPECT_EQ(atOnceB.status, 80);
    EXPECT_EQ(atOnceA.caller->designs, inTurnA.caller->designs);
    EXPECT_EQ(atOnceB.caller->designs, inTurnB.caller->designs);
    EXPECT_NE(inTurnA.caller->designs, inTurnB.caller->designs);
}

// A relaxable integer moves to its optimum through the relaxed start: its differences change
// what the caller sees. With a whole optimum far from the start, the relaxable and the
// non-relaxable integer reach it alike under the default settings.
TEST_F(MipMethodTest, ARelaxableIntegerMovesToItsOptimum) {
    for (const bool relaxable : {true, false}) {
        make(2, 0);
        problem->setVariable(0, createOptMethodVarInt(0, 10, 1, relaxable));
        problem->setVariable(1, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 0.0));
        start([](const MipDesign& v) {
            return MipResponses{(v[0] - 6.3) * (v[0] - 6.3) + (v[1] - 1) * (v[1] - 1) +
                                0.1 * v[0] * v[1]};
        });
        ASSERT_EQ(method->run(), 80) << relaxable;
        const MipDesign x = result();
        EXPECT_EQ(x[0], 6.0) << relaxable;
        EXPECT_NEAR(x[1], 0.7, 1e-3) << relaxable;
        release();
    }
}
