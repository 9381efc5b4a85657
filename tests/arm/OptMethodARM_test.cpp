#include "methods/arm/OptMethodARM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/array_utils.h"
#include "framework/OptMethodCaller.h"
#include "framework/Rand48.h"
#include "framework/latin_hypercube.h"
#include "problem/OptOptimizationProblem.h"
#include "support/test_method.h"

namespace {

// Objective and constraint responses of one design given in the variables' own units.
using Responses = std::function<std::vector<double>(const std::vector<double>&)>;

// Evaluates real variables with `responses` and records every batch it was handed.
class RecordingCaller : public OptMethodCaller {
   public:
    RecordingCaller(int n, Responses responses) : n(n), responses(std::move(responses)) {}
    int evaluate(OptMethodBatch* batch) override {
        std::vector<std::vector<double>> designs;
        for (int i = 0; i < batch->getNumberOfDesigns(); ++i) {
            std::vector<double> x(n);
            for (int j = 0; j < n; ++j) x[j] = *batch->doubleValue(j, i);
            const std::vector<double> r = responses(x);
            for (std::size_t k = 0; k < r.size(); ++k) *batch->responseValue(int(k), i) = r[k];
            designs.push_back(x);
        }
        batches.push_back(designs);
        return int(batches.size()) == stopAfter ? 1 : 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    int n;
    Responses responses;
    int stopAfter = -1;
    std::vector<std::vector<std::vector<double>>> batches;
};

struct Bounds {
    double low, high, start;
};

struct ProblemDeleter {
    void operator()(OptOptimizationProblem* p) const { delete p; }
};
using ProblemPtr = std::unique_ptr<OptOptimizationProblem, ProblemDeleter>;

// Real variables with the given bounds and start; constraints as (isUpperBound, value).
ProblemPtr makeProblem(const std::vector<Bounds>& variables,
                       const std::vector<std::pair<bool, double>>& constraints = {}) {
    ProblemPtr p(createOptimizationProblem(int(variables.size()), int(constraints.size())));
    for (std::size_t j = 0; j < variables.size(); ++j)
        p->setVariable(int(j), createOptMethodVarDoubleLowHigh(variables[j].low, variables[j].high,
                                                               variables[j].start));
    for (std::size_t k = 0; k < constraints.size(); ++k)
        p->setConstraint(int(k), constraints[k].first
                                     ? createOptMethodHighConstraint(constraints[k].second)
                                     : createOptMethodLowConstraint(constraints[k].second));
    return p;
}

struct Log {
    FILE* stream = std::tmpfile();
    ~Log() { std::fclose(stream); }
    std::string text() { return readStream(stream); }
};

std::vector<double> sphere(const std::vector<double>& x) {
    double f = 0.0;
    for (double t : x) f += t * t;
    return {f};
}

TEST(OptMethodARM, ParameterSettersStoreValidateAndKeepFailingCheck) {
    struct Case {
        const char* name;
        std::function<int(OptMethodARM&, bool valid)> set;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"maximumIterations",
         [](OptMethodARM& a, bool v) { return a.setMaximumNumberOfIterations(v ? 1 : 0); }, 64,
         "Invalid maximum number of iterations"},
        {"minimumImprovement",
         [](OptMethodARM& a, bool v) { return a.setMinimumImprovement(v ? 0.0 : -1e-9); }, 65,
         "Invalid minimum improvement"},
        {"improvementSpan",
         [](OptMethodARM& a, bool v) {
             return a.setNumberOfIterationsForImprovementCheck(v ? 1 : 0);
         },
         66, "Invalid number of iterations for minimum improvement check"},
        {"batchSize", [](OptMethodARM& a, bool v) { return a.setBatchSize(v ? 2 : 1); }, 67,
         "Invalid batch size"},
        {"modelOrder", [](OptMethodARM& a, bool v) { return a.setModelOrder(v ? 1 : 3); }, 68,
         "Invalid model order"},
        {"contractionHigh", [](OptMethodARM& a, bool v) { return a.setContraction(v ? 0.5 : 1.0); },
         69, "Invalid contraction"},
        {"contractionLow",
         [](OptMethodARM& a, bool v) { return a.setContraction(v ? 0.999 : 0.4999); }, 69,
         "Invalid contraction"},
        {"oscillation", [](OptMethodARM& a, bool v) { return a.setOscillation(v ? 0.7 : 0.71); },
         70, "Invalid oscillation"},
        {"panning", [](OptMethodARM& a, bool v) { return a.setPanning(v ? 1.0 : 0.0); }, 71,
         "Invalid panning"},
        {"window", [](OptMethodARM& a, bool v) { return a.setWindow(1, v ? 1.0 : 0.0); }, 72,
         "Invalid window for variable 1"},
    };
    ProblemPtr problem = makeProblem({{0, 1, 0.5}, {0, 1, 0.5}});
    RecordingCaller caller(2, sphere);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
        Log log;
        arm->setLogFile(log.stream);
        EXPECT_EQ(arm->check(), 0);
        EXPECT_EQ(c.set(*arm, false), c.code);
        EXPECT_EQ(arm->check(), c.code);
        EXPECT_EQ(arm->run(), c.code);
        EXPECT_EQ(c.set(*arm, true), 0);
        EXPECT_EQ(arm->check(), 0);
        const std::string line = std::string("ARM: ") + c.message + "\n";
        EXPECT_EQ(log.text(), line + line + line);
    }
    EXPECT_TRUE(caller.batches.empty());

    // Several invalid values: check reports the first in its fixed order.
    std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
    arm->setWindow(0, 2.0);
    arm->setPanning(2.0);
    arm->setBatchSize(0);
    EXPECT_EQ(arm->check(), 67);
    EXPECT_EQ(arm->setRandomSeed(-5), 0);
    EXPECT_EQ(arm->setTimeLimit(-1), 0);
}

TEST(OptMethodARM, WindowIndexAndMissingCallerOrProblem) {
    ProblemPtr problem = makeProblem({{0, 1, 0.5}, {0, 1, 0.5}});
    RecordingCaller caller(2, sphere);
    std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
    Log log;
    arm->setLogFile(log.stream);
    EXPECT_EQ(arm->setWindow(2, 0.0), 3);
    EXPECT_EQ(arm->setWindow(-1, 0.5), 3);
    EXPECT_EQ(arm->check(), 0);  // nothing was stored
    EXPECT_EQ(log.text(), "ARM: Invalid variable index 2\nARM: Invalid variable index -1\n");
    EXPECT_EQ(arm->getResult(), nullptr);
    EXPECT_EQ(arm->getNumberOfIterations(), 0);
    EXPECT_EQ(arm->getNumberOfEvaluations(), 0);

    std::unique_ptr<OptMethodARM> noCaller(createOptMethodARM(nullptr, nullptr));
    EXPECT_EQ(noCaller->check(), 9);
    std::unique_ptr<OptMethodARM> noProblem(createOptMethodARM(&caller, nullptr));
    EXPECT_EQ(noProblem->check(), 10);
    EXPECT_EQ(noProblem->setWindow(0, 0.5), 3);  // no problem, no windows
    EXPECT_EQ(noProblem->run(), 10);
    EXPECT_EQ(noProblem->getResult(), nullptr);

    ProblemPtr incomplete(createOptimizationProblem(1, 0));  // variable 0 never installed
    std::unique_ptr<OptMethodARM> bad(createOptMethodARM(&caller, incomplete.get()));
    EXPECT_NE(bad->check(), 0);
    EXPECT_TRUE(caller.batches.empty());
}

// One iteration: the start design plus B - 1 Latin-hypercube designs inside the region, which
// is clamped into the variable's range; design 0 stays where it is.
TEST(OptMethodARM, FirstBatchLiesInTheClampedRegion) {
    struct Case {
        const char* name;
        Bounds bounds;
        double window, regionLow, regionHigh;
    };
    const Case cases[] = {
        {"clampedAtTheTop", {0, 10, 9.75}, 0.1, 9.0, 10.0},  // normalized 0.95, region [0.8, 1]
        {"clampedAtTheBottom", {-1, 1, -1.0}, 0.25, -1.0, -0.5},
        {"inside", {-1, 1, 0.2}, 0.1, 0.1, 0.3},
        {"wholeRange", {-3, 5, 1.0}, 1.0, -3.0, 5.0},
    };
    const int batchSize = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProblemPtr problem = makeProblem({c.bounds});
        RecordingCaller caller(1, sphere);
        std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
        Log log;
        arm->setLogFile(log.stream);
        arm->setMaximumNumberOfIterations(1);
        arm->setBatchSize(batchSize);
        arm->setWindow(0, c.window);
        arm->setRandomSeed(3);
        EXPECT_EQ(arm->run(), 73);
        EXPECT_EQ(log.text(),
                  "ARM: Starting iteration 1\nARM: Maximum number of iterations reached\n");
        EXPECT_EQ(arm->getNumberOfIterations(), 1);
        EXPECT_EQ(arm->getNumberOfEvaluations(), batchSize);
        ASSERT_EQ(caller.batches.size(), 1u);
        const auto& designs = caller.batches[0];
        ASSERT_EQ(int(designs.size()), batchSize);
        EXPECT_NEAR(designs[0][0], c.bounds.start, 1e-12);
        // Latin hypercube: each of the B - 1 strata of the region holds exactly one design.
        const double width = (c.regionHigh - c.regionLow) / (batchSize - 1);
        std::vector<int> perStratum(batchSize - 1, 0);
        for (int k = 1; k < batchSize; ++k) {
            const double x = designs[k][0];
            EXPECT_GE(x, c.regionLow - 1e-12);
            EXPECT_LE(x, c.regionHigh + 1e-12);
            const int s = std::min(batchSize - 2, int((x - c.regionLow) / width));
            ++perStratum[std::max(0, s)];
        }
        for (int count : perStratum) EXPECT_EQ(count, 1);
    }
}

// A run is only batches: the user's caller sees B designs per iteration and nothing from the
// inner searches, so the evaluation counter is iterations x B.
TEST(OptMethodARM, EvaluationsAreIterationsTimesBatchSize) {
    struct Case {
        const char* name;
        double objective;  // constant: the best objective never improves
        double minimumImprovement;
        int span, maximumIterations;
        int status, iterations;
        bool improvementLine;
    };
    const Case cases[] = {
        // With L = 5 the first test is at the top of iteration 6, against iteration 1.
        {"spanFive", 5.0, 0.01, 5, 30, 74, 6, true},
        {"spanTwo", -2.0, 0.01, 2, 30, 74, 3, true},
        // A zero reference passes only for a negative best objective: no improvement line.
        {"zeroReference", 0.0, 0.01, 1, 30, 74, 2, false},
        // Zero minimum improvement switches the test off.
        {"testOff", 5.0, 0.0, 1, 4, 73, 4, false},
    };
    const int batchSize = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProblemPtr problem = makeProblem({{-1, 1, 0.3}, {-1, 1, -0.4}});
        RecordingCaller caller(
            2, [&](const std::vector<double>&) { return std::vector<double>{c.objective}; });
        std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
        Log log;
        arm->setLogFile(log.stream);
        arm->setRandomSeed(11);
        arm->setBatchSize(batchSize);
        arm->setMinimumImprovement(c.minimumImprovement);
        arm->setNumberOfIterationsForImprovementCheck(c.span);
        arm->setMaximumNumberOfIterations(c.maximumIterations);
        EXPECT_EQ(arm->run(), c.status);
        EXPECT_EQ(arm->getNumberOfIterations(), c.iterations);
        EXPECT_EQ(arm->getNumberOfEvaluations(), c.iterations * batchSize);
        EXPECT_EQ(int(caller.batches.size()), c.iterations);
        for (const auto& designs : caller.batches) EXPECT_EQ(int(designs.size()), batchSize);

        std::string expected;
        for (int i = 1; i <= c.iterations; ++i)
            expected += "ARM: Starting iteration " + std::to_string(i) + "\n";
        if (c.improvementLine)
            expected += "ARM: Improvement in " + std::to_string(c.span) + " iterations = 0\n";
        expected += c.status == 74
                        ? "ARM: Insufficient improvement in specified number of iterations\n"
                        : "ARM: Maximum number of iterations reached\n";
        EXPECT_EQ(log.text(), expected);
    }
}

// The draw order of one iteration: the batch's Latin hypercube, then one uniform per variable
// for the start of each inner NLPQL run, then the next batch's Latin hypercube. A linear
// objective puts every inner optimum at the same corner of the region, so the search makes
// exactly ten runs, and the next batch is centred on that corner with the region shrunk by the
// factor of a first full move (halfway between panning and oscillation, 0.8, for the defaults).
TEST(OptMethodARM, BatchesFollowTheGeneratorSequence) {
    const int n = 2, batchSize = 5, seed = 7;
    const double start[n] = {0.3, -0.4};
    ProblemPtr problem = makeProblem({{-1, 1, start[0]}, {-1, 1, start[1]}});
    RecordingCaller caller(
        n, [](const std::vector<double>& x) { return std::vector<double>{x[0] + 2 * x[1]}; });
    std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
    arm->setRandomSeed(seed);
    arm->setBatchSize(batchSize);
    arm->setModelOrder(1);
    arm->setMaximumNumberOfIterations(2);
    ASSERT_EQ(arm->run(), 73);
    ASSERT_EQ(caller.batches.size(), 2u);

    Rand48* random = new Rand48(seed);
    const double size = 2 * 0.1;
    const double shrunk = size * 0.8;
    double corner[n];
    for (int j = 0; j < n; ++j) corner[j] = start[j] - size / 2;
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("batch " + std::to_string(b + 1));
        double** lhs = latinHypercube(n, batchSize - 1, 1, random);
        const auto& designs = caller.batches[b];
        for (int j = 0; j < n; ++j) {
            const double centre = b == 0 ? start[j] : corner[j];
            const double edge = b == 0 ? size : shrunk;
            EXPECT_NEAR(designs[0][j], centre, 1e-12);
            for (int k = 0; k < batchSize - 1; ++k)
                EXPECT_NEAR(designs[k + 1][j], centre + edge * lhs[k][j] / 2, 1e-12) << k;
        }
        varno::freeRows(lhs, batchSize - 1);
        if (b == 0)
            for (int run = 0; run < 10 * n; ++run) random->uniform();
    }
    delete random;
}

TEST(OptMethodARM, InterruptEndsTheRunAfterTheBatchIsProcessed) {
    ProblemPtr problem = makeProblem({{-1, 1, 0.5}});
    RecordingCaller caller(1, sphere);
    caller.stopAfter = 2;
    std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
    Log log;
    arm->setLogFile(log.stream);
    arm->setRandomSeed(5);
    arm->setBatchSize(4);
    EXPECT_EQ(arm->run(), 16);
    EXPECT_EQ(arm->getNumberOfEvaluations(), 8);
    EXPECT_EQ(log.text(),
              "ARM: Starting iteration 1\nARM: Starting iteration 2\nARM: Interrupted\n");
    // The best design includes the second batch.
    double best = 1e300, bestX = 0.0;
    for (const auto& designs : caller.batches)
        for (const auto& x : designs)
            if (x[0] * x[0] < best) {
                best = x[0] * x[0];
                bestX = x[0];
            }
    OptMethodBatch* result = arm->getResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->getNumberOfDesigns(), 1);
    EXPECT_NEAR(*result->doubleValue(0, 0), bestX, 1e-12);
}

struct SmoothProblem {
    const char* name;
    std::vector<Bounds> variables;
    std::vector<std::pair<bool, double>> constraints;
    Responses responses;
    std::vector<double> optimum;
    double window;
    double tolerance;  // on every coordinate of the optimum
};

// ARM reaches the optimum of smooth constrained problems within a modest number of batches,
// for several seeds; its result is the best design the caller saw.
TEST(OptMethodARM, ReachesTheOptimumOfSmoothConstrainedProblems) {
    const SmoothProblem problems[] = {
        // min x^2 + y^2 subject to x + y >= 1: optimum (0.5, 0.5).
        {"discAboveLine",
         {{-2, 2, 1.5}, {-2, 2, -1.0}},
         {{false, 1.0}},
         [](const std::vector<double>& x) {
             return std::vector<double>{x[0] * x[0] + x[1] * x[1], x[0] + x[1]};
         },
         {0.5, 0.5},
         0.2,
         1e-5},
        // The same with holes: NaN objectives and infinite constraint values near the start
        // must be left out of the model fits.
        {"discWithFailedValues",
         {{-2, 2, 1.5}, {-2, 2, -1.0}},
         {{false, 1.0}},
         [](const std::vector<double>& x) {
             const double nan = std::nan(""), inf = HUGE_VAL;
             return std::vector<double>{x[1] < -0.85 ? nan : x[0] * x[0] + x[1] * x[1],
                                        x[0] > 1.85 ? inf : x[0] + x[1]};
         },
         {0.5, 0.5},
         0.2,
         1e-5},
        // min (x - 2)^2 + (y - 1)^2 subject to x^2 <= y, x + y <= 2: optimum (1, 1).
        {"parabolaCorner",
         {{-1, 3, 0.0}, {-1, 3, 2.0}},
         {{true, 0.0}, {true, 2.0}},
         [](const std::vector<double>& x) {
             const double a = x[0] - 2, b = x[1] - 1;
             return std::vector<double>{a * a + b * b, x[0] * x[0] - x[1], x[0] + x[1]};
         },
         {1.0, 1.0},
         0.25,
         1e-5},
        // Not quadratic, so no model is exact: min exp(x) + exp(y) subject to x + y >= 1.
        {"expAboveLine",
         {{-2, 2, 1.5}, {-2, 2, -1.0}},
         {{false, 1.0}},
         [](const std::vector<double>& x) {
             return std::vector<double>{std::exp(x[0]) + std::exp(x[1]), x[0] + x[1]};
         },
         {0.5, 0.5},
         0.2,
         3e-3},
    };
    for (const SmoothProblem& sp : problems) {
        for (int seed : {1, 2, 3}) {
            SCOPED_TRACE(std::string(sp.name) + " seed " + std::to_string(seed));
            ProblemPtr problem = makeProblem(sp.variables, sp.constraints);
            RecordingCaller caller(int(sp.variables.size()), sp.responses);
            std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
            arm->setRandomSeed(seed);
            arm->setMinimumImprovement(0.0);
            arm->setMaximumNumberOfIterations(10);
            for (int j = 0; j < int(sp.variables.size()); ++j) arm->setWindow(j, sp.window);
            EXPECT_EQ(arm->run(), 73);
            OptMethodBatch* result = arm->getResult();
            ASSERT_NE(result, nullptr);
            for (std::size_t j = 0; j < sp.optimum.size(); ++j)
                EXPECT_NEAR(*result->doubleValue(int(j), 0), sp.optimum[j], sp.tolerance) << j;
        }
    }
}

// Parameters set from inside the callback while a run is going on take effect at the next run:
// the arrays of this run were sized for the batch size it started with.
TEST(OptMethodARM, BatchSizeSetDuringARunAppliesToTheNextRun) {
    ProblemPtr problem = makeProblem({{-1, 1, 0.5}, {-1, 1, -0.5}});
    OptMethodARM* method = nullptr;
    RecordingCaller caller(2, [&](const std::vector<double>& x) {
        method->setBatchSize(12);
        return sphere(x);
    });
    std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
    method = arm.get();
    arm->setRandomSeed(2);
    arm->setBatchSize(4);
    arm->setMaximumNumberOfIterations(3);
    EXPECT_EQ(arm->run(), 73);
    EXPECT_EQ(arm->getNumberOfEvaluations(), 3 * 4);
    ASSERT_EQ(caller.batches.size(), 3u);
    for (const auto& designs : caller.batches) EXPECT_EQ(designs.size(), 4u);
    EXPECT_EQ(arm->run(), 73);
    EXPECT_EQ(arm->getNumberOfEvaluations(), 3 * 12);
}

// The same non-zero seed repeats the run exactly, also when the method is run again.
TEST(OptMethodARM, SameSeedSameTrace) {
    ProblemPtr problem = makeProblem({{-2, 2, 1.5}, {-2, 2, -1.0}}, {{false, 1.0}});
    auto responses = [](const std::vector<double>& x) {
        return std::vector<double>{x[0] * x[0] + x[1] * x[1], x[0] + x[1]};
    };
    RecordingCaller first(2, responses), second(2, responses);
    std::unique_ptr<OptMethodARM> a(createOptMethodARM(&first, problem.get()));
    std::unique_ptr<OptMethodARM> b(createOptMethodARM(&second, problem.get()));
    for (OptMethodARM* arm : {a.get(), b.get()}) {
        arm->setRandomSeed(9);
        arm->setMaximumNumberOfIterations(4);
    }
    EXPECT_EQ(a->run(), 73);
    EXPECT_EQ(b->run(), 73);
    EXPECT_EQ(first.batches, second.batches);
    EXPECT_EQ(b->run(), 73);
    ASSERT_EQ(second.batches.size(), 8u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(second.batches[i], second.batches[i + 4]);
}

}  // namespace

namespace {

// Strong panning shrinkage on a linear objective narrows the region below round-off, where
// its bounds coincide and no NLPQL run can be posed: the run must still go on to its limit.
TEST(OptMethodARM, RegionNarrowerThanRoundOffDoesNotStopTheRun) {
    ProblemPtr problem = makeProblem({{-1, 1, 0.5}});
    RecordingCaller caller(1,
                           [](const std::vector<double>& x) { return std::vector<double>{x[0]}; });
    std::unique_ptr<OptMethodARM> arm(createOptMethodARM(&caller, problem.get()));
    arm->setRandomSeed(4);
    arm->setModelOrder(1);
    arm->setBatchSize(3);
    arm->setMinimumImprovement(0.0);
    arm->setContraction(0.5);
    arm->setOscillation(0.5);
    arm->setPanning(0.01);
    arm->setMaximumNumberOfIterations(30);
    EXPECT_EQ(arm->run(), 73);
    EXPECT_EQ(arm->getNumberOfEvaluations(), 90);
    // The last batches collapse onto one point.
    const auto& last = caller.batches.back();
    EXPECT_EQ(last[1][0], last[2][0]);
    OptMethodBatch* result = arm->getResult();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(std::isfinite(*result->doubleValue(0, 0)));
}

}  // namespace
