#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "evolution_fixture.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"

namespace {

using namespace evolution_test;
using Method = std::unique_ptr<OptMethodDifferentialEvolution>;

Method create(OptMethodCaller* caller, OptOptimizationProblem* problem) {
    return Method(createOptMethodDifferentialEvolution(caller, problem));
}

// A method with the parameters that the draw-order tests predict from.
Method configured(OptMethodCaller* caller,
                  OptOptimizationProblem* problem,
                  int NP,
                  int seed,
                  double F,
                  double CR,
                  int iterations) {
    Method method = create(caller, problem);
    method->setPopulationSize(NP);
    method->setRandomSeed(seed);
    method->setWeightingFactor(F);
    method->setCrossoverProbability(CR);
    method->setMaximumNumberOfIterations(iterations);
    return method;
}

TEST(DifferentialEvolution, ParametersStoreThenValidate) {
    // Each row: a setter, a valid value, invalid values and the code and message they give.
    struct Case {
        const char* name;
        std::function<int(OptMethodDifferentialEvolution&, double)> set;
        double valid;
        std::vector<double> invalid;
        int code;
        const char* message;
    } cases[] = {
        {"population size",
         [](auto& m, double v) { return m.setPopulationSize(int(v)); },
         8,
         {7, 0, -3},
         18,
         "Invalid population size"},
        {"weighting factor",
         [](auto& m, double v) { return m.setWeightingFactor(v); },
         1.0,
         {0.0, -0.5, 1.0000001, NAN},
         19,
         "Invalid weighting factor"},
        {"crossover probability",
         [](auto& m, double v) { return m.setCrossoverProbability(v); },
         1.0,
         {0.0, 1.5, NAN},
         20,
         "Invalid crossover probability"},
        {"stopping stepwidth",
         [](auto& m, double v) { return m.setStoppingStepwidth(v); },
         1e-300,
         {0.0, -1.0, NAN},
         21,
         "Invalid stopping stepwidth"},
        {"maximum iterations",
         [](auto& m, double v) { return m.setMaximumNumberOfIterations(int(v)); },
         1,
         {0, -1},
         22,
         "Invalid maximum number of iterations"},
    };
    auto problem = cubeProblem(2, 0);
    RecordingCaller caller(2, 0, sphere());
    for (const Case& c : cases) {
        for (double bad : c.invalid) {
            Method method = create(&caller, problem.get());
            LogCapture log;
            method->setLogFile(log.file);
            EXPECT_EQ(c.set(*method, bad), c.code) << c.name << " " << bad;
            // The invalid value stays stored: check and run keep failing, nothing is evaluated.
            EXPECT_EQ(method->check(), c.code) << c.name;
            EXPECT_EQ(method->run(), c.code) << c.name;
            const std::string line = std::string("DEVOL: ") + c.message + "\n";
            EXPECT_EQ(log.text(), line + line + line) << c.name;
            EXPECT_EQ(c.set(*method, c.valid), 0) << c.name;
            EXPECT_EQ(method->check(), 0) << c.name;
        }
    }
    EXPECT_EQ(caller.calls, 0);
    Method method = create(&caller, problem.get());
    EXPECT_EQ(method->setRandomSeed(-12345), 0);
    EXPECT_EQ(method->setIncludeStartDesign(false), 0);
    EXPECT_EQ(method->setTimeLimit(-5), 0);
}

TEST(DifferentialEvolution, CheckTestsCallerThenProblem) {
    LogCapture log;
    Method noCaller = create(nullptr, nullptr);
    noCaller->setLogFile(log.file);
    EXPECT_EQ(noCaller->check(), 9);
    EXPECT_EQ(log.text(), "DEVOL: Invalid method caller\n");
    EXPECT_EQ(noCaller->getResult(), nullptr);  // no run yet
    EXPECT_EQ(noCaller->getNumberOfIterations(), 0);

    RecordingCaller caller(1, 0, sphere());
    // A problem object of another class is no problem at all.
    struct Foreign : OptOptimizationProblem {
        int setVariable(const int&, OptMethodVar*) override { return 0; }
        int setConstraint(const int&, OptMethodConstr*) override { return 0; }
    } foreign;
    EXPECT_EQ(create(&caller, &foreign)->check(), 10);
    EXPECT_EQ(create(&caller, nullptr)->run(), 10);

    // The problem's own status comes back unchanged and unlogged (5: a variable is missing).
    std::unique_ptr<OptOptimizationProblem> incomplete(createOptimizationProblem(2, 0));
    incomplete->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0));
    Method method = create(&caller, incomplete.get());
    LogCapture quiet;
    method->setLogFile(quiet.file);
    EXPECT_EQ(method->run(), 5);
    EXPECT_EQ(quiet.text(), "");
    EXPECT_EQ(caller.calls, 0);
}

TEST(DifferentialEvolution, DefaultPopulationIsFiveMembersPerVariableAtLeastEight) {
    for (int n : {1, 3}) {
        auto problem = cubeProblem(n, 0);
        RecordingCaller caller(n, 0, sphere());
        Method method = create(&caller, problem.get());
        method->setMaximumNumberOfIterations(1);
        EXPECT_EQ(method->run(), 23);
        EXPECT_EQ(method->getNumberOfEvaluations(), n == 1 ? 8 : 15);
        EXPECT_EQ(method->getNumberOfIterations(), 1);
        EXPECT_EQ(caller.calls, 1);
    }
    // Without a problem there are no variables: the default is the minimum.
    RecordingCaller caller(1, 0, sphere());
    Method method = create(&caller, nullptr);
    EXPECT_EQ(method->setPopulationSize(8), 0);
}

// The initial population: the start design (when included) followed by a Latin hypercube
// sample drawn from the seed.
TEST(DifferentialEvolution, InitialPopulationIsStartDesignAndLatinHypercube) {
    const int n = 3, NP = 9, seed = 4242;
    for (bool includeStart : {true, false}) {
        auto problem = cubeProblem(n, 0, 0.25);
        RecordingCaller caller(n, 0, sphere());
        Method method = create(&caller, problem.get());
        method->setPopulationSize(NP);
        method->setRandomSeed(seed);
        method->setIncludeStartDesign(includeStart);
        method->setMaximumNumberOfIterations(1);
        ASSERT_EQ(method->run(), 23);
        ASSERT_EQ(caller.batches.size(), 1u);
        const Batch& designs = caller.batches[0];
        ASSERT_EQ(designs.size(), size_t(NP));

        const int first = includeStart ? 1 : 0;
        if (includeStart) {
            EXPECT_EQ(designs[0], Design(n, 0.25));
        }
        Rand48* random = nullptr;
        double** sample = latinHypercube(n, NP - first, seed, random);
        for (int k = 0; k < NP - first; ++k)
            for (int j = 0; j < n; ++j)
                EXPECT_EQ(designs[first + k][j], valueOf(sample[k][j])) << k << "," << j;
        varno::freeRows(sample, NP - first);
        delete random;
    }
}

// Predicts the trials of one iteration from the drand48 sequence: per member r1, r2 and the
// first coordinate, then one draw per coordinate; a trial outside the cube is built again, at
// most NP times, and the last build is clamped. `step` receives the mean step, `clamps` (when
// given) the number of clamped trials.
std::vector<Design> predictTrials(const std::vector<Design>& population,
                                  const Design& best,
                                  double F,
                                  double CR,
                                  double* step,
                                  int* clamps = nullptr) {
    const int NP = int(population.size()), n = int(best.size());
    std::vector<Design> trials;
    for (int i = 0; i < NP; ++i) {
        Design trial;
        for (int build = 0; build < NP; ++build) {
            int r1 = i, r2 = i;
            while (r1 == i) r1 = int(drand48() * NP);
            while (r2 == i || r2 == r1) r2 = int(drand48() * NP);
            int j = int(drand48() * n);
            trial = population[i];
            for (int k = 0; k < n; ++k) {
                if (CR > drand48() || k == n - 1)
                    trial[j] = best[j] + F * (population[r1][j] - population[r2][j]);
                j = (j + 1) % n;
            }
            bool inside = true;
            for (double v : trial) inside = inside && std::fabs(v) <= 1.0;
            if (inside) break;
            if (build == NP - 1) {
                for (double& v : trial) v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
                if (clamps != nullptr) ++*clamps;
            }
        }
        trials.push_back(trial);
    }
    double sum = 0.0;
    for (int i = 0; i < NP; ++i)
        for (int j = 0; j < n; ++j) sum += std::fabs(population[i][j] - trials[i][j]);
    *step = sum / (double(NP) * n);
    return trials;
}

TEST(DifferentialEvolution, TrialsFollowTheDrawOrderAndStepThresholdIsStrict) {
    const int n = 3, NP = 8, seed = 99;
    const double F = 0.9, CR = 0.6, start = 0.5, centre = 0.1;
    auto problem = cubeProblem(n, 0, start);
    double step = 0.0;
    {
        RecordingCaller caller(n, 0, sphere(centre));
        Method method = configured(&caller, problem.get(), NP, seed, F, CR, 2);
        LogCapture log;
        method->setLogFile(log.file);
        ASSERT_EQ(method->run(), 23);
        ASSERT_EQ(caller.batches.size(), 2u);
        const std::vector<Design> population = initialPopulation(n, NP, seed, true, start);
        // The best member is the first with the lowest objective, as the callback computed it.
        Design best;
        double bestValue = INFINITY;
        for (int i = 0; i < NP; ++i) {
            double f = 0.0;
            for (double v : caller.batches[0][i]) f += (v - centre) * (v - centre);
            if (f < bestValue) {
                bestValue = f;
                best = population[i];
            }
        }
        expectBatchIs(caller.batches[1], predictTrials(population, best, F, CR, &step));
        char stepLine[64];
        std::snprintf(stepLine, sizeof stepLine, "DEVOL: Stepwidth = %lg\n", step);
        EXPECT_EQ(log.text(), std::string("DEVOL: Starting iteration 1\n") + stepLine +
                                  "DEVOL: Starting iteration 2\n"
                                  "DEVOL: Maximum number of iterations reached\n");
    }
    // A step equal to the threshold goes on; a threshold just above it stops before iteration 2.
    struct Case {
        double threshold;
        int status, iterations;
    } cases[] = {{step, 23, 2}, {std::nextafter(step, 1.0), 24, 1}};
    for (const Case& c : cases) {
        RecordingCaller caller(n, 0, sphere(centre));
        Method method = configured(&caller, problem.get(), NP, seed, F, CR, 2);
        method->setStoppingStepwidth(c.threshold);
        LogCapture log;
        method->setLogFile(log.file);
        EXPECT_EQ(method->run(), c.status);
        EXPECT_EQ(method->getNumberOfIterations(), c.iterations);
        EXPECT_EQ(method->getNumberOfEvaluations(), c.iterations * NP);
        if (c.status == 24) {
            char line[96];
            std::snprintf(line, sizeof line, "DEVOL: Stepwidth < %lg, convergence\n", c.threshold);
            const std::string text = log.text();
            EXPECT_EQ(text.substr(text.size() - std::string(line).size()), line);
        }
    }
}

// The start design is the best member (the sphere is centred on it) and the draws follow the
// documented sequence through rebuilt trials and trials clamped after NP builds. On the corner
// about half of all mutated coordinates leave the cube, so a build fails within its first few
// coordinates; at the centre with F = 0.7 one in twelve does, so builds also fail late, after
// the crossover has wrapped around from the last coordinate to the first, in short and in
// long rows.
TEST(DifferentialEvolution, RebuiltAndClampedTrialsFollowTheDrawOrder) {
    struct Case {
        int n, NP, seed;
        double F, start;
    } cases[] = {{6, 8, 4, 1.0, 1.0}, {19, 8, 9, 0.7, 0.0}, {37, 12, 10, 0.7, 0.0}};
    const double CR = 0.9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        auto problem = cubeProblem(c.n, 0, c.start);
        RecordingCaller caller(c.n, 0, sphere(c.start));
        Method method = configured(&caller, problem.get(), c.NP, c.seed, c.F, CR, 2);
        ASSERT_EQ(method->run(), 23);
        const std::vector<Design> population = initialPopulation(c.n, c.NP, c.seed, true, c.start);
        double step;
        int clamps = 0;
        expectBatchIs(caller.batches[1],
                      predictTrials(population, population[0], c.F, CR, &step, &clamps));
        EXPECT_GT(clamps, 0);
    }
}

// The members after a selection are predicted from the case table and checked through the
// trials of the next iteration, which are built from them (copied coordinates and
// differences): a wrongly kept or replaced member changes that batch.
TEST(DifferentialEvolution, SelectionKeepsTheMemberUnlessTheTrialIsStrictlyBetter) {
    struct Score {
        double objective, excess;  // excess > 0 is infeasible
    };
    struct Case {
        const char* name;
        Score member, trial;
        bool replaced;
    } cases[] = {
        {"lower objective wins", {5, -1}, {4, -1}, true},
        {"equal objective keeps the member", {5, -1}, {5, -1}, false},
        {"higher objective loses", {5, -1}, {6, -1}, false},
        {"infeasible never replaces feasible", {5, -1}, {-100, 2}, false},
        {"lower violation wins", {0, 3}, {9, 2}, true},
        {"equal violation keeps the member", {0, 3}, {-9, 3}, false},
        {"higher violation loses", {0, 2}, {-9, 3}, false},
        {"feasible replaces infeasible", {0, 3}, {1e9, -1}, true},
    };
    const int n = 3, NP = 8;
    const double F = 0.7, CR = 0.5;
    for (int seed : {1, 2, 3}) {
        auto problem = cubeProblem(n, 1);
        RecordingCaller caller(n, 1, [&](int call, int d, const Design&, double* r, char*) {
            const Score& s = call == 1   ? cases[d].member
                             : call == 2 ? cases[d].trial
                                         : Score{0, -1};
            r[0] = s.objective;
            r[1] = s.excess;
        });
        Method method = create(&caller, problem.get());
        method->setPopulationSize(NP);
        method->setRandomSeed(seed);
        method->setIncludeStartDesign(false);
        method->setWeightingFactor(F);
        method->setCrossoverProbability(CR);
        method->setStoppingStepwidth(1e-300);
        method->setMaximumNumberOfIterations(3);
        ASSERT_EQ(method->run(), 23);
        ASSERT_EQ(caller.batches.size(), 3u);

        std::vector<Design> population = initialPopulation(n, NP, seed, false, 0.0);
        double step;
        // Best after the first batch: the first of the feasible objective-5 members (case 0);
        // after the second: its trial of objective 4.
        const std::vector<Design> trials = predictTrials(population, population[0], F, CR, &step);
        expectBatchIs(caller.batches[1], trials);
        for (int i = 0; i < NP; ++i)
            if (cases[i].replaced) population[i] = trials[i];
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectBatchIs(caller.batches[2], predictTrials(population, trials[0], F, CR, &step));
    }
}

// A linear objective puts the best design on the corner, so F (a - b) pushes half of the
// trials out of the cube: they are rebuilt and, when all NP builds fail, clamped.
TEST(DifferentialEvolution, TrialsStayInsideTheCube) {
    for (int n : {1, 4}) {
        auto problem = cubeProblem(n, 0, 1.0);
        RecordingCaller caller(n, 0, [](int, int, const Design& x, double* r, char*) {
            r[0] = 0.0;
            for (double v : x) r[0] -= v;
        });
        Method method = create(&caller, problem.get());
        method->setRandomSeed(5);
        method->setWeightingFactor(1.0);
        method->setCrossoverProbability(1.0);
        method->setStoppingStepwidth(1e-300);
        method->setMaximumNumberOfIterations(200);
        const int status = method->run();
        // Once every member sits on the corner the step is 0, which ends the run with 24.
        EXPECT_TRUE(status == 23 || status == 24);
        bool clamped = false;
        for (size_t b = 1; b < caller.batches.size(); ++b)
            for (const Design& x : caller.batches[b])
                for (double v : x) {
                    EXPECT_LE(std::fabs(v), 1.0);
                    // best + F (a - b) with a != b is never exactly 1: only a clamp gives it.
                    clamped = clamped || v == 1.0;
                }
        if (n == 1) {
            EXPECT_TRUE(clamped);
        }
        EXPECT_EQ(resultDesign(method->getResult(), n), Design(n, 1.0));
    }
}

TEST(DifferentialEvolution, InterruptionEndsAfterTheBatchIsProcessed) {
    const int n = 2, NP = 10;
    auto problem = cubeProblem(n, 0);
    // Design 3 of the second batch is the best design ever seen.
    auto respond = [](int call, int d, const Design& x, double* r, char* s) {
        sphere()(call, d, x, r, s);
        if (call == 2 && d == 3) r[0] = -100.0;
    };
    struct Case {
        int stopAt, stopValue, status, iterations;
    } cases[] = {{1, 1, 16, 1}, {2, 1, 16, 2}, {2, 2, 23, 4}};  // only 1 asks to stop
    for (const Case& c : cases) {
        RecordingCaller caller(n, 0, respond);
        caller.stopAtCall = c.stopAt;
        caller.stopValue = c.stopValue;
        Method method = create(&caller, problem.get());
        method->setPopulationSize(NP);
        method->setRandomSeed(3);
        method->setMaximumNumberOfIterations(4);
        method->setStoppingStepwidth(1e-300);
        LogCapture log;
        method->setLogFile(log.file);
        EXPECT_EQ(method->run(), c.status);
        EXPECT_EQ(method->getNumberOfIterations(), c.iterations);
        EXPECT_EQ(method->getNumberOfEvaluations(), c.iterations * NP);
        EXPECT_EQ(caller.calls, c.iterations);
        if (c.status == 16) {
            const std::string text = log.text();
            EXPECT_EQ(text.substr(text.size() - 19), "DEVOL: Interrupted\n");
        }
        if (c.iterations >= 2) {
            EXPECT_EQ(resultDesign(method->getResult(), n), caller.batches[1][3]);
        }
    }
}

// A population size set from inside the callback is stored for the next run; the running one
// keeps the size its arrays were made for and goes on exactly as if nothing had been set.
TEST(DifferentialEvolution, PopulationSizeSetDuringARunAppliesToTheNextRun) {
    const int n = 3, NP = 8, later = 40;
    auto problem = cubeProblem(n, 0);
    RecordingCaller plain(n, 0, sphere(0.2)), changing(n, 0, sphere(0.2));
    Method reference = configured(&plain, problem.get(), NP, 6, 0.7, 0.85, 4);
    Method method = configured(&changing, problem.get(), NP, 6, 0.7, 0.85, 4);
    changing.duringCall = [&](int call) {
        if (call == 1) {
            EXPECT_EQ(method->setPopulationSize(later), 0);
        }
    };
    EXPECT_EQ(reference->run(), 23);
    EXPECT_EQ(method->run(), 23);
    EXPECT_EQ(changing.batches, plain.batches);
    EXPECT_EQ(method->getNumberOfEvaluations(), 4 * NP);
    EXPECT_EQ(resultDesign(method->getResult(), n), resultDesign(reference->getResult(), n));

    changing.duringCall = nullptr;
    changing.batches.clear();
    EXPECT_EQ(method->run(), 23);
    ASSERT_EQ(changing.batches.size(), 4u);
    for (const Batch& batch : changing.batches) EXPECT_EQ(batch.size(), size_t(later));
}

// An iteration limit lowered from inside the callback below the iteration already reached
// ends the run at its next test, instead of letting it run on past the limit.
TEST(DifferentialEvolution, IterationLimitLoweredDuringARunEndsIt) {
    const int n = 2;
    auto problem = cubeProblem(n, 0);
    RecordingCaller caller(n, 0, sphere());
    Method method = create(&caller, problem.get());
    method->setRandomSeed(12);
    expectLoweredIterationLimitEndsRun(*method, caller, 23);
}

TEST(DifferentialEvolution, TimeLimitIsTestedBeforeEachIteration) {
    auto problem = cubeProblem(2, 0);
    RecordingCaller caller(2, 0, sphere());
    caller.sleepOnFirstCall = std::chrono::milliseconds(1050);
    Method method = create(&caller, problem.get());
    method->setRandomSeed(1);
    EXPECT_EQ(method->setTimeLimit(1), 0);
    LogCapture log;
    method->setLogFile(log.file);
    EXPECT_EQ(method->run(), 17);
    EXPECT_EQ(method->getNumberOfIterations(), 1);
    EXPECT_EQ(method->getNumberOfEvaluations(), 10);
    EXPECT_EQ(log.text(), "DEVOL: Starting iteration 1\nDEVOL: Time limit exceeded\n");
    EXPECT_NE(method->getResult(), nullptr);
}

TEST(DifferentialEvolution, SameSeedSameRunAndAgainOnTheSameObject) {
    const int n = 3;
    auto problem = cubeProblem(n, 1);
    auto respond = [](int call, int d, const Design& x, double* r, char* s) {
        sphere(0.2)(call, d, x, r, s);
        r[1] = x[0] + x[1] - 0.5;  // x0 + x1 <= 0.5
    };
    RecordingCaller first(n, 1, respond), second(n, 1, respond), other(n, 1, respond);
    Method a = create(&first, problem.get()), b = create(&second, problem.get()),
           c = create(&other, problem.get());
    for (OptMethodDifferentialEvolution* m : {a.get(), b.get(), c.get()}) m->setRandomSeed(77);
    c->setRandomSeed(78);
    for (OptMethodDifferentialEvolution* m : {a.get(), b.get(), c.get()}) m->run();
    EXPECT_EQ(first.batches, second.batches);
    EXPECT_NE(first.batches, other.batches);
    EXPECT_EQ(resultDesign(a->getResult(), n), resultDesign(b->getResult(), n));

    // A second run on the same object starts afresh and repeats the first.
    const std::vector<Batch> firstRun = first.batches;
    first.batches.clear();
    const int status = a->run();
    EXPECT_EQ(first.batches, firstRun);
    EXPECT_EQ(status, b->run());
}

// Known optima of two easy problems, over a few seeds.
TEST(DifferentialEvolution, ReachesKnownOptima) {
    struct Case {
        const char* name;
        int n, m;
        RecordingCaller::Respond respond;
        Design optimum;
    } cases[] = {
        {"shifted sphere", 4, 0, sphere(0.3), Design(4, 0.3)},
        // min x + y on the unit disc: (-1/sqrt 2, -1/sqrt 2).
        {"linear on a disc", 2, 1,
         [](int, int, const Design& x, double* r, char*) {
             r[0] = x[0] + x[1];
             r[1] = x[0] * x[0] + x[1] * x[1] - 1.0;
         },
         Design(2, -std::sqrt(0.5))},
    };
    for (const Case& c : cases) {
        for (int seed : {11, 12, 13}) {
            auto problem = cubeProblem(c.n, c.m);
            RecordingCaller caller(c.n, c.m, c.respond);
            Method method = create(&caller, problem.get());
            method->setRandomSeed(seed);
            method->setPopulationSize(20);
            method->setWeightingFactor(0.6);
            method->setStoppingStepwidth(1e-7);
            method->setMaximumNumberOfIterations(400);
            const int status = method->run();
            EXPECT_TRUE(status == 23 || status == 24) << c.name;
            const Design x = resultDesign(method->getResult(), c.n);
            for (int i = 0; i < c.n; ++i)
                EXPECT_NEAR(x[i], c.optimum[i], 2e-3) << c.name << " seed " << seed;
        }
    }
}

// NaN, infinite and failed responses lose every comparison and never become the best design,
// even when the very first design returns them.
TEST(DifferentialEvolution, NonFiniteAndFailedResponsesNeverBecomeBest) {
    const int n = 2;
    auto problem = cubeProblem(n, 1, 0.8);  // the first design misbehaves
    RecordingCaller caller(n, 1, misbehavingOnPositiveHalf());
    Method method = create(&caller, problem.get());
    method->setRandomSeed(21);
    method->setPopulationSize(16);
    method->setStoppingStepwidth(1e-9);
    method->setMaximumNumberOfIterations(100);
    const int status = method->run();
    EXPECT_TRUE(status == 23 || status == 24);
    const Design x = resultDesign(method->getResult(), n);
    EXPECT_LE(x[0], 0.0);
    EXPECT_NEAR(x[0], 0.0, 1e-2);
    EXPECT_NEAR(x[1], 0.0, 1e-2);
}

}  // namespace
