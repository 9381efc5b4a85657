#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/annealing/OptMethodSimulatedAnnealingImpl.h"
#include "support/test_method.h"

namespace {

using Design = std::vector<double>;

// Responses of one design: the objective, then the constraint responses, each with a status.
struct Responses {
    std::vector<double> values;
    std::vector<char> failed;
};

// A caller for problems of real variables: every evaluated design is recorded together with
// the temperature level the method was at, and `respond` fills the responses.
class RecordingCaller : public OptMethodCaller {
   public:
    RecordingCaller(int n, int m) : n(n), m(m) {}

    int evaluate(OptMethodBatch* batch) override {
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            Design x(n);
            for (int i = 0; i < n; ++i) x[i] = *batch->doubleValue(i, d);
            designs.push_back(x);
            if (method != nullptr) iterations.push_back(method->getNumberOfIterations());
            Responses r{std::vector<double>(m + 1, 0.0), std::vector<char>(m + 1, 0)};
            if (respond) respond(x, static_cast<int>(designs.size()), r);
            for (int k = 0; k <= m; ++k) {
                *batch->responseValue(k, d) = r.values[k];
                if (r.failed[k]) *batch->responseStatus(k, d) = 1;
            }
        }
        return answer ? answer(static_cast<int>(designs.size())) : 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    int n, m;
    // (x, number of this evaluation from 1, responses to fill)
    std::function<void(const Design&, int, Responses&)> respond;
    // What evaluate returns after the given number of evaluations.
    std::function<int(int)> answer;
    OptMethodSimulatedAnnealing* method = nullptr;
    std::vector<Design> designs;
    std::vector<int> iterations;
};

// n real variables on [low, high] starting at `start`, and high constraints at 0 on the
// responses 1 .. m.
std::unique_ptr<OptOptimizationProblem> realProblem(
    int n, int m, double low = -1.0, double high = 1.0, double start = 0.0) {
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(n, m));
    for (int i = 0; i < n; ++i)
        problem->setVariable(i, createOptMethodVarDoubleLowHigh(low, high, start));
    for (int j = 0; j < m; ++j) problem->setConstraint(j, createOptMethodHighConstraint(0.0));
    return problem;
}

// A method on `problem` with the small schedule NS = 3, NT = 3 and the given seed.
std::unique_ptr<OptMethodSimulatedAnnealing> annealing(RecordingCaller& caller,
                                                       OptOptimizationProblem* problem,
                                                       int seed = 11) {
    std::unique_ptr<OptMethodSimulatedAnnealing> method(
        createOptMethodSimulatedAnnealing(&caller, problem));
    method->setRandomSeed(seed);
    method->setNumberOfCycles(3);
    method->setNumberOfIterationsAtConstantTemperature(3);
    caller.method = method.get();
    return method;
}

double temperatureOf(OptMethodSimulatedAnnealing* method) {
    return dynamic_cast<OptMethodSimulatedAnnealingImpl*>(method)->getTemperature();
}

Design resultDesign(OptMethodSimulatedAnnealing* method, int n) {
    OptMethodBatch* result = method->getResult();
    EXPECT_NE(result, nullptr);
    EXPECT_EQ(result->getNumberOfDesigns(), 1);
    Design x(n);
    for (int i = 0; i < n; ++i) x[i] = *result->doubleValue(i, 0);
    return x;
}

// Objective that falls with every evaluation: every trial is better, nothing converges.
void fallingObjective(const Design&, int count, Responses& r) { r.values[0] = -count; }

TEST(SimulatedAnnealing, ParametersStoreThenValidate) {
    using Method = OptMethodSimulatedAnnealing;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<int(Method&, double)> set;
        std::vector<double> invalid;
        double valid;
        int code;
        const char* message;
    } cases[] = {
        {"initial temperature",
         [](Method& m, double v) { return m.setInitialTemperature(v); },
         {0.0, -1.0, kNaN},
         1e-300,
         35,
         "Invalid initial temperature"},
        {"annealing factor",
         [](Method& m, double v) { return m.setAnnealingFactor(v); },
         {0.0, 1.0, -0.5, kNaN},
         0.999,
         36,
         "Invalid annealing factor"},
        {"stepwidth adjustment factor",
         [](Method& m, double v) { return m.setStepwidthAdjustmentFactor(v); },
         {1.0, 0.5, kNaN},
         1.0000001,
         37,
         "Invalid stepwidth adjustment factor"},
        {"number of cycles",
         [](Method& m, double v) { return m.setNumberOfCycles(int(v)); },
         {0, -3},
         1,
         38,
         "Invalid number of cycles"},
        {"iterations at constant temperature",
         [](Method& m, double v) { return m.setNumberOfIterationsAtConstantTemperature(int(v)); },
         {0, -1},
         1,
         42,
         "Invalid number of iterations at constant temperature"},
        {"average stopping stepwidth",
         [](Method& m, double v) { return m.setAverageStoppingStepwidth(v); },
         {0.0, -1e-9, kNaN},
         1e-300,
         39,
         "Invalid average stopping stepwidth"},
        {"maximum of evaluations",
         [](Method& m, double v) { return m.setMaximumOfEvaluations(int(v)); },
         {0, -10},
         1,
         40,
         "Invalid maximum of evaluations"},
    };
    auto problem = realProblem(1, 0);
    RecordingCaller caller(1, 0);
    for (const Case& c : cases) {
        for (double bad : c.invalid) {
            std::unique_ptr<Method> method(
                createOptMethodSimulatedAnnealing(&caller, problem.get()));
            FILE* log = std::tmpfile();
            method->setLogFile(log);
            EXPECT_EQ(c.set(*method, bad), c.code) << c.name << " " << bad;
            EXPECT_EQ(method->check(), c.code) << c.name << " stays stored";
            EXPECT_EQ(method->run(), c.code) << c.name;
            EXPECT_EQ(method->getNumberOfEvaluations(), 0) << c.name;
            const std::string line = std::string("SIMAN: ") + c.message + "\n";
            EXPECT_EQ(readStream(log), line + line + line) << c.name;
            EXPECT_EQ(c.set(*method, c.valid), 0) << c.name;
            EXPECT_EQ(method->check(), 0) << c.name;
            std::fclose(log);
        }
    }
    EXPECT_TRUE(caller.designs.empty());
}

TEST(SimulatedAnnealing, CheckOrder) {
    auto problem = realProblem(1, 0);
    RecordingCaller caller(1, 0);
    std::unique_ptr<OptMethodSimulatedAnnealing> orphan(
        createOptMethodSimulatedAnnealing(nullptr, nullptr));
    EXPECT_EQ(orphan->check(), 9);
    std::unique_ptr<OptMethodSimulatedAnnealing> noProblem(
        createOptMethodSimulatedAnnealing(&caller, nullptr));
    EXPECT_EQ(noProblem->check(), 10);
    EXPECT_EQ(noProblem->getResult(), nullptr);

    // The problem's own check comes before the parameters and logs nothing.
    std::unique_ptr<OptOptimizationProblem> incomplete(createOptimizationProblem(2, 0));
    incomplete->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0));
    std::unique_ptr<OptMethodSimulatedAnnealing> method(
        createOptMethodSimulatedAnnealing(&caller, incomplete.get()));
    method->setInitialTemperature(-1.0);
    FILE* log = std::tmpfile();
    method->setLogFile(log);
    const int problemCode =
        dynamic_cast<OptOptimizationProblemImpl*>(incomplete.get())->checkProblem();
    ASSERT_NE(problemCode, 0);
    EXPECT_EQ(method->check(), problemCode);
    EXPECT_EQ(readStream(log), "");
    std::fclose(log);

    // Parameters in check order: the iterations at constant temperature (42) before the
    // average stopping stepwidth (39).
    std::unique_ptr<OptMethodSimulatedAnnealing> two(
        createOptMethodSimulatedAnnealing(&caller, problem.get()));
    two->setAverageStoppingStepwidth(0.0);
    two->setNumberOfIterationsAtConstantTemperature(0);
    EXPECT_EQ(two->check(), 42);
    two->setMaximumOfEvaluations(0);
    two->setInitialTemperature(0.0);
    EXPECT_EQ(two->check(), 35);
}

TEST(SimulatedAnnealing, DefaultsStopAtFiveHundredEvaluations) {
    auto problem = realProblem(2, 0);
    RecordingCaller caller(2, 0);
    caller.respond = fallingObjective;
    std::unique_ptr<OptMethodSimulatedAnnealing> method(
        createOptMethodSimulatedAnnealing(&caller, problem.get()));
    EXPECT_EQ(method->getNumberOfIterations(), 0);
    EXPECT_EQ(method->getNumberOfEvaluations(), 0);
    EXPECT_EQ(temperatureOf(method.get()), 1.0);
    method->setRandomSeed(5);
    EXPECT_EQ(method->run(), 41);
    EXPECT_EQ(method->getNumberOfEvaluations(), 500);
    EXPECT_EQ(caller.designs.size(), 500u);
    // The default schedule NS = NT = 3 with n = 2: one start design, then 18 trials a level.
    EXPECT_EQ(method->getNumberOfIterations(), 1 + (500 - 1) / 18);
}

TEST(SimulatedAnnealing, EvaluationLimitAtAndAroundALevelEnd) {
    // n = 2, NS = NT = 3: the first level ends after the 19th evaluation; the limit is tested
    // before the level ends.
    struct Case {
        int limit;
        int iterations;
    } cases[] = {{1, 1}, {2, 1}, {19, 1}, {20, 2}, {37, 2}, {38, 3}};
    for (const Case& c : cases) {
        auto problem = realProblem(2, 0, -1.0, 1.0, 0.25);
        RecordingCaller caller(2, 0);
        caller.respond = fallingObjective;
        auto method = annealing(caller, problem.get());
        method->setMaximumOfEvaluations(c.limit);
        EXPECT_EQ(method->run(), 41) << c.limit;
        EXPECT_EQ(method->getNumberOfEvaluations(), c.limit);
        EXPECT_EQ(static_cast<int>(caller.designs.size()), c.limit);
        EXPECT_EQ(method->getNumberOfIterations(), c.iterations) << c.limit;
        // The first design is the start design.
        EXPECT_EQ(caller.designs[0], (Design{0.25, 0.25}));
    }
}

TEST(SimulatedAnnealing, ConvergenceThreshold) {
    // A constant objective 0: the relative change is exactly 1 while the history still holds
    // its far start values (levels 1 to 3) and exactly 0 from the fourth level end on.
    struct Case {
        double epsilon;
        int iterations;
    } cases[] = {
        {1.0, 2},
        {std::nextafter(1.0, 0.0), 5},
        {1e-300, 5},
    };
    for (const Case& c : cases) {
        auto problem = realProblem(2, 0);
        RecordingCaller caller(2, 0);
        auto method = annealing(caller, problem.get());
        method->setAverageStoppingStepwidth(c.epsilon);
        EXPECT_EQ(method->run(), 43) << c.epsilon;
        EXPECT_EQ(method->getNumberOfIterations(), c.iterations) << c.epsilon;
        EXPECT_EQ(method->getNumberOfEvaluations(), 1 + 18 * (c.iterations - 1)) << c.epsilon;
    }
}

TEST(SimulatedAnnealing, LogLines) {
    auto problem = realProblem(2, 0);
    RecordingCaller caller(2, 0);
    auto method = annealing(caller, problem.get());
    FILE* log = std::tmpfile();
    method->setLogFile(log);
    method->setAverageStoppingStepwidth(1.0);
    EXPECT_EQ(method->run(), 43);
    EXPECT_EQ(readStream(log),
              "SIMAN: Starting iteration 1\nSIMAN: Stepwidth = 1\n"
              "SIMAN: Average stopping stepwidth reached\n");
    std::fclose(log);

    log = std::tmpfile();
    method->setLogFile(log);
    method->setMaximumOfEvaluations(20);
    method->setAverageStoppingStepwidth(0.5);
    EXPECT_EQ(method->run(), 41);
    EXPECT_EQ(readStream(log),
              "SIMAN: Starting iteration 1\nSIMAN: Stepwidth = 1\nSIMAN: Starting iteration 2\n"
              "SIMAN: Maximum number of evaluations reached\n");
    std::fclose(log);
}

TEST(SimulatedAnnealing, EvaluationsPerTemperatureLevel) {
    struct Case {
        int n, cycles, levels;
    } cases[] = {{2, 3, 3}, {3, 2, 1}, {1, 1, 1}, {4, 1, 5}};
    for (const Case& c : cases) {
        const int perLevel = c.n * c.cycles * c.levels;
        auto problem = realProblem(c.n, 0);
        RecordingCaller caller(c.n, 0);
        caller.respond = fallingObjective;
        auto method = annealing(caller, problem.get());
        method->setNumberOfCycles(c.cycles);
        method->setNumberOfIterationsAtConstantTemperature(c.levels);
        method->setMaximumOfEvaluations(1 + 4 * perLevel);
        EXPECT_EQ(method->run(), 41);
        // The start design and the first level's trials run at level 1, then every level
        // takes n * NS * NT evaluations.
        std::vector<int> perIteration(6, 0);
        for (int it : caller.iterations) ++perIteration.at(it);
        EXPECT_EQ(perIteration,
                  (std::vector<int>{0, 1 + perLevel, perLevel, perLevel, perLevel, 0}))
            << c.n << " " << c.cycles << " " << c.levels;
    }
}

// Replays the walk with glibc's drand48 for objectives whose acceptance is known in advance,
// so that the order of the draws is checked against an independent generator:
// - constant: every trial goes through the Metropolis test, which draws once and always
//   accepts (E(0) = 1); the best stays the start design, so every level restarts from it;
// - falling: every trial is better, so no Metropolis draw; the best is always the latest trial;
// - infeasible falling: only the start design is feasible; every trial has a lower objective
//   but is infeasible, so it is not better, and the Metropolis test on the objectives alone
//   accepts it (E(p) > 1 for p > 0); the best stays the start design.
// - worse: every trial is far worse than the start design, so the Metropolis test draws and
//   rejects it; with no accepted move every step-width adjustment (after each n NS trials)
//   divides the step widths by 1 + c.
// Where every move is accepted the step widths stay 1.
TEST(SimulatedAnnealing, DrawsFollowDrand48) {
    const int n = 2, perLevel = 18, levels = 3, seed = 12345;
    const Design start{0.5, -0.75};
    struct Case {
        const char* name;
        int m;
        std::function<void(const Design&, int, Responses&)> respond;
        bool metropolis;  // each trial draws once more and the levels restart from the start
        bool rejected;    // every trial is rejected
    } cases[] = {
        {"constant", 0, nullptr, true, false},
        {"falling", 0, fallingObjective, false, false},
        {"worse", 0,
         [](const Design&, int count, Responses& r) { r.values[0] = count == 1 ? 0 : 1e3; }, true,
         true},
        {"infeasible falling", 1,
         [](const Design&, int count, Responses& r) {
             r.values[0] = -count;
             r.values[1] = count == 1 ? -1.0 : 1.0;
         },
         true, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(n, c.m));
        for (int i = 0; i < n; ++i)
            problem->setVariable(i, createOptMethodVarDoubleLowHigh(-1.0, 1.0, start[i]));
        for (int j = 0; j < c.m; ++j) problem->setConstraint(j, createOptMethodHighConstraint(0.0));
        RecordingCaller caller(n, c.m);
        caller.respond = c.respond;
        auto method = annealing(caller, problem.get(), seed);
        method->setMaximumOfEvaluations(1 + levels * perLevel);
        method->setAverageStoppingStepwidth(1e-300);
        ASSERT_EQ(method->run(), 41);
        ASSERT_EQ(static_cast<int>(caller.designs.size()), 1 + levels * perLevel);

        srand48(seed);
        const int perAdjustment = n * 3;
        const double narrowing = 1.0 + 1.5;  // 1 + c at an acceptance ratio of 0
        Design current = start;
        double stepwidth = 1.0;
        for (int t = 0; t < levels * perLevel; ++t) {
            if (t > 0 && t % perLevel == 0 && c.metropolis) current = start;
            if (t > 0 && t % perAdjustment == 0 && c.rejected) stepwidth /= narrowing;
            const int h = t % n;
            Design trial = current;
            do {
                trial[h] = current[h] + (2.0 * drand48() - 1.0) * stepwidth;
            } while (std::fabs(trial[h]) > 1.0);
            if (c.metropolis) drand48();
            if (!c.rejected) current = trial;
            for (int i = 0; i < n; ++i)
                ASSERT_DOUBLE_EQ(caller.designs[t + 1][i], trial[i]) << c.name << " trial " << t;
        }
        if (c.m > 0) {
            EXPECT_EQ(resultDesign(method.get(), n), start) << c.name;
        }
    }
}

TEST(SimulatedAnnealing, TrialsMoveOneVariableInsideTheBounds) {
    // Starts on the bounds, so that many moves leave the box and must be redrawn.
    const int n = 3;
    const double low = 2.0, high = 5.0;
    auto problem = realProblem(n, 0, low, high, low);
    RecordingCaller caller(n, 0);
    caller.respond = [](const Design& x, int, Responses& r) {
        r.values[0] = std::pow(x[0] - 4.0, 2) + std::pow(x[1] - 2.5, 2) + std::sin(5 * x[2]);
    };
    auto method = annealing(caller, problem.get(), 3);
    method->setMaximumOfEvaluations(400);
    method->setAverageStoppingStepwidth(1e-300);
    EXPECT_EQ(method->run(), 41);
    for (std::size_t k = 0; k < caller.designs.size(); ++k) {
        for (double v : caller.designs[k]) {
            ASSERT_GE(v, low) << k;
            ASSERT_LE(v, high) << k;
        }
        if (k == 0) continue;
        // Trial k moves variable (k - 1) mod n away from a design evaluated before it.
        const int h = static_cast<int>((k - 1) % n);
        bool fromEarlier = false;
        for (std::size_t p = 0; p < k && !fromEarlier; ++p) {
            bool othersEqual = true;
            for (int i = 0; i < n; ++i)
                if (i != h && caller.designs[p][i] != caller.designs[k][i]) othersEqual = false;
            fromEarlier = othersEqual;
        }
        ASSERT_TRUE(fromEarlier) << k;
    }
    const Design best = resultDesign(method.get(), n);
    for (double v : best) {
        EXPECT_GE(v, low);
        EXPECT_LE(v, high);
    }
}

double shiftedSphere(const Design& x) { return std::pow(x[0] - 0.3, 2) + std::pow(x[1] + 0.5, 2); }

TEST(SimulatedAnnealing, SameSeedSameRunAndTemperatureCarriesOver) {
    const int n = 2;
    auto problem = realProblem(n, 0);
    auto runOnce = [&](OptMethodSimulatedAnnealing* method, RecordingCaller& caller) {
        caller.designs.clear();
        EXPECT_EQ(method->run(), 41);
        return caller.designs;
    };
    auto sphere = [](const Design& x, int, Responses& r) { r.values[0] = shiftedSphere(x); };
    auto configure = [](OptMethodSimulatedAnnealing* method) {
        method->setAnnealingFactor(0.5);
        method->setMaximumOfEvaluations(100);
        method->setAverageStoppingStepwidth(1e-300);
    };

    RecordingCaller callerA(n, 0), callerB(n, 0), callerC(n, 0);
    callerA.respond = callerB.respond = callerC.respond = sphere;
    auto a = annealing(callerA, problem.get(), 77);
    auto b = annealing(callerB, problem.get(), 77);
    auto c = annealing(callerC, problem.get(), 78);
    configure(a.get());
    configure(b.get());
    configure(c.get());

    const std::vector<Design> first = runOnce(a.get(), callerA);
    EXPECT_EQ(runOnce(b.get(), callerB), first);  // bit for bit
    EXPECT_NE(runOnce(c.get(), callerC), first);
    EXPECT_EQ(resultDesign(a.get(), n), resultDesign(b.get(), n));

    // 100 evaluations end the levels after evaluations 19, 37, 55, 73 and 91: five
    // reductions by 0.5.
    EXPECT_EQ(temperatureOf(a.get()), 0.03125);
    const std::vector<Design> second = runOnce(a.get(), callerA);
    EXPECT_NE(second, first);
    EXPECT_EQ(temperatureOf(a.get()), 0.03125 / 32);

    // A fresh method started at the carried temperature repeats the second run.
    RecordingCaller callerD(n, 0);
    callerD.respond = sphere;
    auto d = annealing(callerD, problem.get(), 77);
    configure(d.get());
    EXPECT_EQ(d->setInitialTemperature(0.03125), 0);
    EXPECT_EQ(runOnce(d.get(), callerD), second);
}

// A whole walk on a constrained bowl replayed with glibc's drand48: Metropolis tests at real
// probabilities, step widths widened (and capped at 1), narrowed and kept (acceptance ratios of
// exactly 0.4 and 0.6 with NS = 5), restarts from the best design and the falling temperature.
TEST(SimulatedAnnealing, WholeWalkFollowsDrand48) {
    const int n = 2, cycles = 5, levels = 2, limit = 400, seed = 2024;
    const double t0 = 0.2, factor = 0.7, c = 2.0;
    // Objective: a bowl around (0.3, -0.5); constraint x0 + x1 - 0.1 <= 0 (high bound 0).
    auto respond = [](const Design& x, int, Responses& r) {
        r.values[0] = shiftedSphere(x);
        r.values[1] = x[0] + x[1] - 0.1;
    };
    auto problem = realProblem(n, 1, -1.0, 1.0, 0.5);
    RecordingCaller caller(n, 1);
    caller.respond = respond;
    auto method = annealing(caller, problem.get(), seed);
    method->setNumberOfCycles(cycles);
    method->setNumberOfIterationsAtConstantTemperature(levels);
    method->setInitialTemperature(t0);
    method->setAnnealingFactor(factor);
    method->setStepwidthAdjustmentFactor(c);
    method->setAverageStoppingStepwidth(1e-300);
    method->setMaximumOfEvaluations(limit);
    ASSERT_EQ(method->run(), 41);
    ASSERT_EQ(static_cast<int>(caller.designs.size()), limit);

    // The callback sees the values of the variables on [-1, 1].
    auto valuesOf = [](Design x) {
        for (double& xi : x) xi = ((1 - xi) * -1.0 + (1 + xi) * 1.0) / 2;
        return x;
    };
    auto evaluate = [&](const Design& x, double& f, double& v) {
        Responses r{{0.0, 0.0}, {0, 0}};
        respond(valuesOf(x), 0, r);
        f = r.values[0];
        const double excess = r.values[1];  // tolerance 1e-7 at scale 1
        v = excess <= 1e-7 ? 0.0 : excess / 1e-7;
    };
    auto better = [](double f, double v, double rf, double rv) {
        if (v != 0.0) return rv != 0.0 && rv > v;
        return rv != 0.0 || rf > f;
    };
    srand48(seed);
    Design current(n, 0.5), best = current;
    double currentF, currentV;
    evaluate(current, currentF, currentV);
    double bestF = currentF, bestV = currentV, temperature = t0;
    std::vector<double> stepwidth(n, 1.0);
    std::vector<int> accepted(n, 0);
    int active = -1, cycle = 0, level = 0, iteration = 1;
    bool widened = false, capped = false, kept = false, narrowed = false, metropolisHit = false;
    for (int e = 1; e < limit; ++e) {
        if (++active == n) {
            active = 0;
            if (++cycle == cycles) {
                cycle = 0;
                for (int j = 0; j < n; ++j) {
                    const double ratio = static_cast<double>(accepted[j]) / cycles;
                    if (ratio > 0.6) {
                        stepwidth[j] *= 1.0 + c * (ratio - 0.6) / 0.4;
                        widened = true;
                    } else if (ratio < 0.4) {
                        stepwidth[j] /= 1.0 + c * (0.4 - ratio) / 0.4;
                        narrowed = true;
                    } else {
                        kept = true;
                    }
                    if (stepwidth[j] > 1.0) {
                        stepwidth[j] = 1.0;
                        capped = true;
                    }
                    accepted[j] = 0;
                }
                if (++level == levels) {
                    level = 0;
                    ++iteration;
                    temperature *= factor;
                    current = best;
                    currentF = bestF;
                    currentV = bestV;
                }
            }
        }
        Design trial = current;
        do {
            trial[active] = current[active] + (2.0 * drand48() - 1.0) * stepwidth[active];
        } while (std::fabs(trial[active]) > 1.0);
        ASSERT_EQ(caller.designs[e], valuesOf(trial)) << "evaluation " << e + 1;
        double f, v;
        evaluate(trial, f, v);
        bool accept = better(f, v, currentF, currentV);
        if (accept && better(f, v, bestF, bestV)) {
            best = trial;
            bestF = f;
            bestV = v;
        }
        if (!accept) {
            const double p = (currentF - f) / temperature;
            accept = (p > 174 ? 3.69e75 : p < -180 ? 0.0 : std::exp(p)) > drand48();
            metropolisHit = metropolisHit || (accept && p < 0);
        }
        if (accept) {
            current = trial;
            currentF = f;
            currentV = v;
            ++accepted[active];
        }
    }
    // The walk went through every branch it is meant to check.
    EXPECT_TRUE(widened && capped && kept && narrowed && metropolisHit)
        << widened << capped << kept << narrowed << metropolisHit;
    EXPECT_EQ(method->getNumberOfIterations(), iteration);
    EXPECT_DOUBLE_EQ(temperatureOf(method.get()), temperature);
    EXPECT_EQ(resultDesign(method.get(), n), valuesOf(best));
}

TEST(SimulatedAnnealing, TimeLimitStopsBeforeTheNextEvaluation) {
    auto problem = realProblem(2, 0);
    RecordingCaller caller(2, 0);
    caller.respond = [](const Design&, int count, Responses& r) {
        if (count == 3) usleep(1050 * 1000);
        r.values[0] = -count;
    };
    auto method = annealing(caller, problem.get());
    method->setTimeLimit(1);
    EXPECT_EQ(method->run(), 17);
    EXPECT_EQ(method->getNumberOfEvaluations(), 3);
    // The design that was evaluated last is processed and is the best.
    EXPECT_EQ(resultDesign(method.get(), 2), caller.designs.back());
}

TEST(SimulatedAnnealing, InterruptionAfterTheBatchIsProcessed) {
    struct Case {
        int stopAt;
        int answer;
        int status;
        int evaluations;
    } cases[] = {{1, 1, 16, 1}, {7, 1, 16, 7}, {7, 2, 41, 30}, {7, -1, 41, 30}};
    for (const Case& c : cases) {
        auto problem = realProblem(2, 0);
        RecordingCaller caller(2, 0);
        caller.respond = fallingObjective;
        caller.answer = [&](int count) { return count == c.stopAt ? c.answer : 0; };
        auto method = annealing(caller, problem.get());
        method->setMaximumOfEvaluations(30);
        FILE* log = std::tmpfile();
        method->setLogFile(log);
        EXPECT_EQ(method->run(), c.status) << c.stopAt << " " << c.answer;
        EXPECT_EQ(method->getNumberOfEvaluations(), c.evaluations);
        // Every trial is better than the last one, so the best is the last design evaluated.
        EXPECT_EQ(resultDesign(method.get(), 2), caller.designs.back());
        const std::string text = readStream(log);
        if (c.status == 16) {
            EXPECT_EQ(text.substr(text.rfind("SIMAN:")), "SIMAN: Interrupted\n");
        }
        std::fclose(log);
    }
}

TEST(SimulatedAnnealing, FindsKnownOptima) {
    struct Case {
        const char* name;
        int n, m;
        double low, high;
        std::function<void(const Design&, int, Responses&)> respond;
        Design optimum;
        double optimalObjective;
        double tolerance;  // on every coordinate and on the objective
    } cases[] = {
        {"shifted sphere",
         3,
         0,
         -1.0,
         1.0,
         [](const Design& x, int, Responses& r) {
             r.values[0] =
                 std::pow(x[0] - 0.3, 2) + std::pow(x[1] + 0.5, 2) + std::pow(x[2] - 0.7, 2);
         },
         {0.3, -0.5, 0.7},
         0.0,
         0.02},
        // Minimise x + y on the unit disc: the optimum lies on the boundary.
        {"linear objective on a disc",
         2,
         1,
         -2.0,
         2.0,
         [](const Design& x, int, Responses& r) {
             r.values[0] = x[0] + x[1];
             r.values[1] = x[0] * x[0] + x[1] * x[1] - 1.0;
         },
         {-std::sqrt(0.5), -std::sqrt(0.5)},
         -std::sqrt(2.0),
         0.05},
        {"Booth",
         2,
         0,
         -10.0,
         10.0,
         [](const Design& x, int, Responses& r) {
             r.values[0] = std::pow(x[0] + 2 * x[1] - 7, 2) + std::pow(2 * x[0] + x[1] - 5, 2);
         },
         {1.0, 3.0},
         0.0,
         0.05},
    };
    for (const Case& c : cases) {
        for (int seed : {1, 2, 3}) {
            auto problem = realProblem(c.n, c.m, c.low, c.high, 0.5 * (c.low + c.high));
            RecordingCaller caller(c.n, c.m);
            caller.respond = c.respond;
            std::unique_ptr<OptMethodSimulatedAnnealing> method(
                createOptMethodSimulatedAnnealing(&caller, problem.get()));
            method->setRandomSeed(seed);
            method->setMaximumOfEvaluations(20000);
            method->setAverageStoppingStepwidth(1e-6);
            const int status = method->run();
            EXPECT_TRUE(status == 41 || status == 43) << c.name << " " << status;
            const Design best = resultDesign(method.get(), c.n);
            for (int i = 0; i < c.n; ++i)
                EXPECT_NEAR(best[i], c.optimum[i], c.tolerance) << c.name << " seed " << seed;
            Responses r{std::vector<double>(c.m + 1, 0.0), std::vector<char>(c.m + 1, 0)};
            c.respond(best, 0, r);
            EXPECT_NEAR(r.values[0], c.optimalObjective, c.tolerance) << c.name << " " << seed;
            for (int j = 1; j <= c.m; ++j) EXPECT_LE(r.values[j], 1e-7) << c.name << " " << seed;
        }
    }
}

TEST(SimulatedAnnealing, BadResponsesNeverBecomeTheBest) {
    // The clean problem: minimise the shifted sphere subject to x0 + x1 <= 0.5. Regions of the
    // box answer with poisoned responses instead; the start design (the centre) is one of them
    // in some cases.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        bool poisonStart;
        std::function<void(Responses&)> poison;
    } cases[] = {
        {"NaN objective", true, [](Responses& r) { r.values[0] = kNaN; }},
        {"infinite objective", true, [](Responses& r) { r.values[0] = kInf; }},
        {"failed objective", true, [](Responses& r) { r.failed[0] = 1; }},
        {"failed constraint", false, [](Responses& r) { r.failed[1] = 1; }},
        {"NaN constraint", true, [](Responses& r) { r.values[1] = kNaN; }},
        {"NaN everywhere", true,
         [](Responses& r) {
             r.values[0] = kNaN;
             r.values[1] = kNaN;
         }},
    };
    for (const Case& c : cases) {
        auto problem = realProblem(2, 1);
        RecordingCaller caller(2, 1);
        std::vector<bool> clean;
        auto poisoned = [&](const Design& x) {
            const bool centre = x[0] == 0.0 && x[1] == 0.0;
            return (c.poisonStart && centre) || x[0] > 0.6 || x[1] < -0.4;
        };
        caller.respond = [&](const Design& x, int, Responses& r) {
            r.values[0] = shiftedSphere(x);
            r.values[1] = x[0] + x[1] - 0.5;
            const bool bad = poisoned(x);
            clean.push_back(!bad);
            if (bad) c.poison(r);
        };
        auto method = annealing(caller, problem.get(), 9);
        method->setMaximumOfEvaluations(600);
        method->setAverageStoppingStepwidth(1e-300);
        EXPECT_EQ(method->run(), 41) << c.name;

        // The best is the lowest clean feasible design evaluated.
        double lowest = kInf;
        for (std::size_t k = 0; k < caller.designs.size(); ++k) {
            const Design& x = caller.designs[k];
            if (clean[k] && x[0] + x[1] - 0.5 <= 0.0) lowest = std::min(lowest, shiftedSphere(x));
        }
        ASSERT_LT(lowest, kInf) << c.name;
        const Design best = resultDesign(method.get(), 2);
        EXPECT_FALSE(poisoned(best)) << c.name;
        EXPECT_EQ(shiftedSphere(best), lowest) << c.name;
    }
}

// A caller that reads every variable through the accessor of its kind.
class MixedCaller : public OptMethodCaller {
   public:
    int evaluate(OptMethodBatch* batch) override {
        const double listValue = *batch->doubleValue(0, 0);
        const char* text = batch->stringValue(1, 0);
        const int count = *batch->intValue(2, 0);
        listValues.push_back(listValue);
        strings.push_back(text);
        *batch->responseValue(0, 0) = listValue + static_cast<double>(std::strlen(text)) + count;
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }
    std::vector<double> listValues;
    std::vector<std::string> strings;
};

TEST(SimulatedAnnealing, StartOutsideAListStillRuns) {
    // The list's default start 0 lies outside its values, and so does the string start: the
    // walk begins at the nearest end of each axis instead of never finding a move inside.
    double values[] = {7.0, 5.0, 6.0};
    char a[] = "bbbb", b[] = "a", c[] = "ccc", missing[] = "zz";
    char* strings[] = {a, b, c};
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(3, 0));
    ASSERT_EQ(problem->setVariable(0, createOptMethodVarDoubleList(3, values, false)), 0);
    ASSERT_EQ(problem->setVariable(1, createOptMethodVarString(3, strings, missing)), 0);
    ASSERT_EQ(problem->setVariable(2, createOptMethodVarInt(-3, 3, false)), 0);
    MixedCaller caller;
    std::unique_ptr<OptMethodSimulatedAnnealing> method(
        createOptMethodSimulatedAnnealing(&caller, problem.get()));
    method->setRandomSeed(4);
    method->setMaximumOfEvaluations(300);
    const int status = method->run();
    EXPECT_TRUE(status == 41 || status == 43) << status;
    EXPECT_EQ(caller.listValues.front(), 5.0);
    for (double v : caller.listValues) EXPECT_TRUE(v == 5.0 || v == 6.0 || v == 7.0);
    for (const std::string& s : caller.strings) EXPECT_TRUE(s == "a" || s == "bbbb" || s == "ccc");
    OptMethodBatch* result = method->getResult();
    EXPECT_EQ(*result->doubleValue(0, 0), 5.0);
    EXPECT_STREQ(result->stringValue(1, 0), "a");
    EXPECT_EQ(*result->intValue(2, 0), -3);
}

// The problem may be changed between runs. A later run uses the new variables; a variable
// replaced by an invalid one fails the next check, and reading the result after it stays safe.
TEST(SimulatedAnnealing, VariablesReplacedBetweenRuns) {
    // One variable, read as an integer once `integer` is set.
    struct OneVariableCaller : OptMethodCaller {
        int evaluate(OptMethodBatch* batch) override {
            if (integer) intValues.push_back(*batch->intValue(0, 0));
            *batch->responseValue(0, 0) = integer ? intValues.back() : *batch->doubleValue(0, 0);
            return 0;
        }
        int evaluateGradients(OptMethodBatch*) override { return 1; }
        bool integer = false;
        std::vector<int> intValues;
    };
    auto problem = realProblem(1, 0, 0.0, 1.0, 0.5);
    OneVariableCaller caller;
    std::unique_ptr<OptMethodSimulatedAnnealing> method(
        createOptMethodSimulatedAnnealing(&caller, problem.get()));
    method->setRandomSeed(3);
    method->setMaximumOfEvaluations(20);
    ASSERT_EQ(method->run(), 41);

    ASSERT_EQ(problem->setVariable(0, createOptMethodVarInt(10, 12, false)), 0);
    caller.integer = true;
    ASSERT_EQ(method->run(), 41);
    ASSERT_EQ(caller.intValues.size(), 20u);
    for (int v : caller.intValues) EXPECT_TRUE(v >= 10 && v <= 12) << v;
    const int best = *method->getResult()->intValue(0, 0);
    EXPECT_TRUE(best >= 10 && best <= 12) << best;

    const struct {
        OptMethodVar* variable;
        int status;
    } invalid[] = {
        {createOptMethodVarDoubleList(0, nullptr, 4.0, false), 14},
        {createOptMethodVarString(0, nullptr), 14},
    };
    for (const auto& c : invalid) {
        ASSERT_EQ(problem->setVariable(0, c.variable), c.status);
        EXPECT_EQ(method->run(), c.status);
        EXPECT_NE(method->getResult(), nullptr);
    }
}

}  // namespace
