/*
 * Tests the self-adaptive evolution method from outside, through the batches its caller receives,
 * its status codes, its counters and its log. A typical test builds a cube problem, sets the
 * parameters, runs the method against a recording caller and compares what was recorded. Where
 * designs are checked bit for bit, initialPopulation replays the first batch and leaves the global
 * drand48 at the point where predictOffspring must go on, so no other draw may come between them.
 * A run returns 33 at its iteration limit, 34 on convergence, 16 when interrupted and 17 when out
 * of time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "evolution_fixture.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolutionImpl.h"

namespace {

using namespace evolution_test;
using Method = std::unique_ptr<OptMethodSelfAdaptiveEvolution>;

// The returned pointer owns the method, while the caller and the problem stay with the test and
// have to outlive it. Both may be null, which the tests of check rely on.
Method create(OptMethodCaller* caller, OptOptimizationProblem* problem) {
    return Method(createOptMethodSelfAdaptiveEvolution(caller, problem));
}

// The lines a log holds, without their tag.
std::vector<std::string> logLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Expects every line to end in a newline and to carry the seven-character tag. For "SEVOL:
    // Starting iteration 1" the newline is at 27, so 20 characters are taken from position 7.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start + 7, end - start - 7));  // "SEVOL: "
        start = end + 1;
    }
    return lines;
}

// A setter stores a value even when it refuses it, so check and run must then fail with the same
// code until a valid value replaces it.
TEST(SelfAdaptiveEvolution, ParametersStoreThenValidate) {
    // Defaults for n = 4: lambda 20, mu 4, rho 4. Each row: a setter, a valid value, invalid
    // values and the code and message they give.
    struct Case {
        const char* name;
        // Takes a double so that integer and real parameters fit one table; the rows for integer
        // parameters convert it themselves.
        std::function<int(OptMethodSelfAdaptiveEvolution&, double)> set;
        // Often the last value still allowed, such as 4 offspring for 4 parents or 20 parents for
        // 20 offspring, so a rule that is too strict by one shows up here.
        double valid;
        std::vector<double> invalid;
        int code;
        const char* message;
    } cases[] = {
        {"population size",
         [](auto& m, double v) { return m.setPopulationSize(int(v)); },
         4,
         {3, 1, 0, -2},
         25,
         "Invalid population size"},  // 3 < mu fails the parents' rule
        {"number of parents",
         [](auto& m, double v) { return m.setNumberOfParents(int(v)); },
         20,
         {1, 21},
         26,
         "Invalid number of parents"},
        {"sexuality",
         [](auto& m, double v) { return m.setSexuality(int(v)); },
         2,
         {1, 5},
         27,
         "Invalid sexuality"},
        {"strategy",
         [](auto& m, double v) { return m.setStrategy(int(v)); },
         1,
         {2, -1},
         28,
         "Invalid strategy"},
        {"initial stepwidth",
         [](auto& m, double v) { return m.setInitialStepwidth(v); },
         1.0,
         {0.0, 1.0000001, NAN},
         29,
         "Invalid initial stepwidth"},
        {"average stopping stepwidth",
         [](auto& m, double v) { return m.setAverageStoppingStepwidth(v); },
         5.0,
         {0.0, -1, NAN},
         30,
         "Invalid average stopping stepwidth"},
        {"stepwidth mutation factor",
         [](auto& m, double v) { return m.setStepwidthMutationFactor(v); },
         1.0000001,
         {1.0, 0.5, NAN},
         31,
         "Invalid stepwidth mutation factor"},
        {"maximum iterations",
         [](auto& m, double v) { return m.setMaximumNumberOfIterations(int(v)); },
         1,
         {0, -4},
         32,
         "Invalid maximum number of iterations"},
    };
    auto problem = cubeProblem(4, 0);
    RecordingCaller caller(4, 0, sphere());
    for (const Case& c : cases) {
        for (double bad : c.invalid) {
            // A fresh method for each bad value keeps the other parameters at their defaults, on
            // which the expected codes depend.
            Method method = create(&caller, problem.get());
            LogCapture log;
            // Set before the parameter, because the setter itself already logs a refusal.
            method->setLogFile(log.file);
            const int setStatus = c.set(*method, bad);
            // A population size below mu is accepted by its own rule; check reports the parents.
            const int expected = (c.code == 25 && bad >= 2) ? 26 : c.code;
            // With a population of 3 the setter returns 0, as 3 passes its own rule, but check
            // gives 26 because the 4 default parents exceed it. With 1, 0 or -2 the setter itself
            // returns 25.
            if (expected == c.code) {
                EXPECT_EQ(setStatus, c.code) << c.name << " " << bad;
            } else {
                EXPECT_EQ(setStatus, 0) << c.name << " " << bad;
            }
            EXPECT_EQ(method->check(), expected) << c.name << " " << bad;
            EXPECT_EQ(method->run(), expected) << c.name;
            // Replacing the one bad value has to be enough: a refusal must leave no error state
            // behind.
            EXPECT_EQ(c.set(*method, c.valid), 0) << c.name;
            EXPECT_EQ(method->check(), 0) << c.name << " " << c.valid;
            if (expected == c.code) {
                // One line each from the setter, check and run. The valid value set afterwards and
                // its check must add none.
                const std::string line = std::string("SEVOL: ") + c.message + "\n";
                EXPECT_EQ(log.text(), line + line + line) << c.name;
            }
        }
    }
    // Neither a refused run nor a check may reach the evaluation callback.
    EXPECT_EQ(caller.calls, 0);
}

TEST(SelfAdaptiveEvolution, ParameterRulesDependOnEachOther) {
    auto problem = cubeProblem(1, 0);  // defaults lambda 5, mu 2, rho 2
    RecordingCaller caller(1, 0, sphere());
    // The refused values stay stored, so the calls below build on each other: rho becomes 3, mu
    // becomes 10, and raising lambda to 20 makes all three valid at once. Reordering them changes
    // the expected codes.
    Method method = create(&caller, problem.get());
    EXPECT_EQ(method->setSexuality(3), 27);         // above mu = 2
    EXPECT_EQ(method->setNumberOfParents(10), 26);  // above lambda = 5
    EXPECT_EQ(method->check(), 26);
    EXPECT_EQ(method->setPopulationSize(20), 0);
    EXPECT_EQ(method->check(), 0);  // rho 3 <= mu 10 <= lambda 20

    // Defaults for n = 1 and without a problem, seen through the size of the first batch.
    Method defaults = create(&caller, problem.get());
    // With a single iteration only the initial population is evaluated, so the evaluation counter
    // shows the default lambda.
    defaults->setMaximumNumberOfIterations(1);
    EXPECT_EQ(defaults->run(), 33);
    EXPECT_EQ(defaults->getNumberOfEvaluations(), 5);
    EXPECT_EQ(defaults->setNumberOfParents(2), 0);
    EXPECT_EQ(defaults->setSexuality(2), 0);
    // Without a problem there is no n to derive sizes from. That 2 is accepted and 3 refused pins
    // each default to exactly 2.
    Method unbound = create(&caller, nullptr);
    EXPECT_EQ(unbound->setSexuality(2), 0);
    EXPECT_EQ(unbound->setSexuality(3), 27);        // mu defaults to 2
    EXPECT_EQ(unbound->setNumberOfParents(3), 26);  // lambda defaults to 2
}

TEST(SelfAdaptiveEvolution, CheckTestsCallerThenProblem) {
    LogCapture log;
    // Caller and problem are both missing here, so the code 9 shows that the caller is tested
    // first.
    Method noCaller = create(nullptr, nullptr);
    noCaller->setLogFile(log.file);
    EXPECT_EQ(noCaller->run(), 9);
    EXPECT_EQ(log.text(), "SEVOL: Invalid method caller\n");
    EXPECT_EQ(noCaller->getResult(), nullptr);
    EXPECT_EQ(noCaller->getNumberOfEvaluations(), 0);
    RecordingCaller caller(1, 0, sphere());
    EXPECT_EQ(create(&caller, nullptr)->check(), 10);
    // The problem announces one constraint but is given only its variable, so run returns the
    // problem's own code 7 before any evaluation.
    std::unique_ptr<OptOptimizationProblem> empty(createOptimizationProblem(1, 1));
    empty->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0));
    EXPECT_EQ(create(&caller, empty.get())->run(), 7);  // the constraint is missing
    EXPECT_EQ(caller.calls, 0);
}

// With the start design included, the first batch is that design followed by 6 sampled ones;
// without it, all 7 are sampled. The comparison is exact, so a change in the order of draws or in
// the conversion to variable values fails.
TEST(SelfAdaptiveEvolution, InitialPopulationAndCounters) {
    const int n = 2, lambda = 7, seed = 31;
    for (bool includeStart : {true, false}) {
        auto problem = cubeProblem(n, 0, -0.5);
        RecordingCaller caller(n, 0, sphere());
        Method method = create(&caller, problem.get());
        method->setRandomSeed(seed);
        method->setPopulationSize(lambda);
        method->setIncludeStartDesign(includeStart);
        method->setMaximumNumberOfIterations(1);
        EXPECT_EQ(method->run(), 33);
        EXPECT_EQ(method->getNumberOfIterations(), 1);
        EXPECT_EQ(method->getNumberOfEvaluations(), lambda);
        ASSERT_EQ(caller.batches.size(), 1u);
        expectBatchIs(caller.batches[0], initialPopulation(n, lambda, seed, includeStart, -0.5));
    }
    // The evaluation counter holds the latest batch size, not a running total.
    auto problem = cubeProblem(n, 0);
    RecordingCaller caller(n, 0, sphere());
    Method method = create(&caller, problem.get());
    method->setPopulationSize(lambda);
    // Keeps convergence from ending the run early, so that the six iterations expected below
    // really take place.
    method->setAverageStoppingStepwidth(1e-300);
    method->setMaximumNumberOfIterations(6);
    EXPECT_EQ(method->run(), 33);
    EXPECT_EQ(method->getNumberOfIterations(), 6);
    EXPECT_EQ(caller.calls, 6);
    // Six batches of 7 designs were evaluated, 42 in all, yet the counter must read 7.
    EXPECT_EQ(method->getNumberOfEvaluations(), lambda);
}

// Predicts the offspring of one generation from the drand48 sequence, given the parents (best
// first) and their step widths; `childSteps` (when given) receives the offspring's own.
std::vector<Design> predictOffspring(const std::vector<Design>& parents,
                                     const std::vector<double>& steps,
                                     int lambda,
                                     int rho,
                                     double alpha,
                                     int* rebuilds = nullptr,
                                     std::vector<double>* childSteps = nullptr) {
    // Both sizes come from the parents, so there must be at least one parent, and steps needs an
    // entry for each.
    const int mu = int(parents.size()), n = int(parents[0].size());
    std::vector<Design> offspring;
    // Offspring are numbered after the parents, from mu to mu + lambda - 1. The numbering matters
    // because the parity of k decides below whether the step width grows or shrinks.
    for (int k = mu; k < mu + lambda; ++k) {
        Design child(n);
        bool inside = false;
        // A build that leaves the cube is thrown away completely: the next one draws new parents,
        // a new step width and a new direction. There is no build limit here, so the inputs must
        // make a build inside the cube reasonably likely.
        for (int build = 0; !inside; ++build) {
            if (build > 0 && rebuilds != nullptr) ++*rebuilds;
            std::vector<int> chosen(rho);
            double s = 0.0;
            // Parents are drawn with replacement, so one may count twice. The offspring starts
            // from the mean of their step widths: 0.4 and 0.6 give 0.5.
            for (int r = 0; r < rho; ++r) s += steps[chosen[r] = int(drand48() * mu)];
            s /= rho;
            // Only the last row uses a draw for this choice; the others go by parity. With mu = 3
            // and lambda = 9, rows 3, 5, 7 and 9 enlarge, rows 4, 6, 8 and 10 shrink, and row 11
            // is decided by chance. An extra draw in any other row would shift the whole sequence.
            const bool enlarge = k == mu + lambda - 1 ? 0.5 > drand48() : k % 2 == 1;
            s = enlarge ? s * alpha : s / alpha;
            double y;
            for (;;) {
                // Zero is drawn again because its logarithm is not finite.
                double x = drand48();
                while (x == 0) x = drand48();
                y = -std::log(x);
                // Rejection sampling: y is proposed with density exp(-y), which is x itself, and
                // accepted so that its density becomes proportional to y * y * exp(-y * y). Each
                // attempt uses up a second draw, so the number of draws per build varies.
                if (drand48() * x <= 0.867983974689 * (y * y) * std::exp(-(y * y))) break;
            }
            std::vector<double> direction(n);
            // The whole direction is drawn before any coordinate picks its parent; mixing the two
            // loops would change the order of draws.
            for (double& d : direction) d = 2 * drand48() - 1;
            inside = true;
            for (int j = 0; j < n; ++j) {
                const int p = chosen[int(drand48() * rho)];
                // Each coordinate comes from one of the chosen parents, drawn anew. Direction
                // components are at most 1 in size, so dividing by sqrt(n) keeps the length of the
                // step within s * y for any n. The grouping of the terms matters too, since the
                // results are compared exactly.
                child[j] = parents[p][j] + (s * y * direction[j]) / std::sqrt(double(n));
                // The loop goes on after a coordinate has left the cube, because the remaining
                // coordinates still use up their draws.
                inside = inside && std::fabs(child[j]) <= 1.0;
            }
            // Only the accepted build counts. Its own step width is s * y, the scaled mean times
            // the random factor, and is what the offspring passes on if it is selected.
            if (inside && childSteps != nullptr) childSteps->push_back(s * y);
        }
        offspring.push_back(child);
    }
    return offspring;
}

// Generation 2 selects the mu best of the initial population with either strategy and builds
// its offspring from them in the documented order of draws. In the second configuration the
// best parent sits on the corner and most builds leave the cube and are rebuilt.
TEST(SelfAdaptiveEvolution, OffspringFollowTheDrawOrder) {
    struct Config {
        int n;
        double start, centre, sigma0;
    } configs[] = {{3, 0.6, 0.2, 0.4}, {6, 1.0, 1.0, 1.0}};
    const int lambda = 9, mu = 3, rho = 2, seed = 1234;
    const double alpha = 1.5;
    for (const Config& c : configs) {
        for (int strategy : {0, 1}) {
            const int n = c.n;
            auto problem = cubeProblem(n, 0, c.start);
            RecordingCaller caller(n, 0, sphere(c.centre));
            Method method = create(&caller, problem.get());
            method->setRandomSeed(seed);
            method->setPopulationSize(lambda);
            method->setNumberOfParents(mu);
            method->setSexuality(rho);
            method->setStrategy(strategy);
            method->setInitialStepwidth(c.sigma0);
            method->setStepwidthMutationFactor(alpha);
            method->setMaximumNumberOfIterations(2);
            LogCapture log;
            method->setLogFile(log.file);
            ASSERT_EQ(method->run(), 33);
            ASSERT_EQ(caller.batches.size(), 2u);
            char stepLine[64];
            std::snprintf(stepLine, sizeof stepLine, "SEVOL: Stepwidth = %lg\n", c.sigma0);
            // The step width is logged by the selection, before iteration 2 is announced, and
            // equals sigma0 because every initial design carries it.
            EXPECT_EQ(log.text(), std::string("SEVOL: Starting iteration 1\n") + stepLine +
                                      "SEVOL: Starting iteration 2\n"
                                      "SEVOL: Maximum number of iterations reached\n");

            // This reseeds drand48 and advances it past the sample. The ranking below draws
            // nothing, so predictOffspring starts where the method's second generation did.
            const std::vector<Design> initial = initialPopulation(n, lambda, seed, true, c.start);
            std::vector<double> f;
            // The objective is recomputed from the values the caller saw, not from the normalized
            // coordinates, which may differ by rounding and could rank two close designs
            // differently.
            for (const Design& x : caller.batches[0]) {
                double s = 0.0;
                for (double v : x) s += (v - c.centre) * (v - c.centre);
                f.push_back(s);
            }
            std::vector<int> order(lambda);
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return f[a] < f[b]; });
            std::vector<Design> parents;
            for (int r = 0; r < mu; ++r) parents.push_back(initial[order[r]]);
            SCOPED_TRACE("n " + std::to_string(n) + " strategy " + std::to_string(strategy));
            int rebuilds = 0;
            expectBatchIs(caller.batches[1],
                          predictOffspring(parents, std::vector<double>(mu, c.sigma0), lambda, rho,
                                           alpha, &rebuilds));
            // Only the corner configuration starts at 1.0. More than 9 rebuilds for 9 offspring
            // show that the rebuild path was really taken.
            if (c.start == 1.0) {
                EXPECT_GT(rebuilds, lambda);
            }
        }
    }
}

// Several generations replayed against drand48: the comma hand-over of the offspring from
// generation 3 on, the parents joining the plus selection, and the selection's tie rule (the
// objective is coarsely rounded, so equal rows are common, and half of the cube is
// infeasible). Each generation's offspring and the logged best step width must match.
TEST(SelfAdaptiveEvolution, GenerationsFollowTheSelectionAndTheDrawOrder) {
    const int n = 2, lambda = 7, mu = 3, rho = 2, seed = 606, generations = 7;
    const double alpha = 1.4, sigma0 = 0.6;
    // One member of the replayed population, with what the selection compares and the step width
    // it passes on.
    struct Row {
        Design x;                        // normalized
        double step, objective, excess;  // excess > 0: infeasible by that much
    };
    // Objective rounded to sixteenths; constraint x0 <= 0.3 violated by a whole number.
    auto respond = [](int, int, const Design& x, double* r, char*) {
        r[0] = std::round(16 * ((x[0] - 0.2) * (x[0] - 0.2) + (x[1] + 0.4) * (x[1] + 0.4))) / 16;
        // The excess is 1, 2 or 3: x0 = 0.5 gives ceil(0.6) = 1 and the start value 0.9 gives
        // ceil(1.8) = 2. So few values make ties common among infeasible rows as well.
        r[1] = x[0] > 0.3 ? std::ceil(3 * (x[0] - 0.3)) : -1.0;
    };
    // Feasible rows come before infeasible ones; feasible rows compare by objective and infeasible
    // ones by excess alone. Equal rows are not better in either direction, so the one placed first
    // keeps its place.
    auto better = [](const Row& a, const Row& b) {
        const bool fa = a.excess <= 0, fb = b.excess <= 0;
        if (fa != fb) return fa;
        return fa ? b.objective > a.objective : b.excess > a.excess;
    };
    for (int strategy : {0, 1}) {
        SCOPED_TRACE("strategy " + std::to_string(strategy));
        auto problem = cubeProblem(n, 1, 0.9);
        RecordingCaller caller(n, 1, respond);
        Method method = create(&caller, problem.get());
        method->setRandomSeed(seed);
        method->setStrategy(strategy);
        method->setPopulationSize(lambda);
        method->setNumberOfParents(mu);
        method->setSexuality(rho);
        method->setInitialStepwidth(sigma0);
        method->setStepwidthMutationFactor(alpha);
        method->setAverageStoppingStepwidth(1e-300);
        method->setMaximumNumberOfIterations(generations);
        LogCapture log;
        method->setLogFile(log.file);
        ASSERT_EQ(method->run(), 33);
        ASSERT_EQ(caller.batches.size(), size_t(generations));

        // The responses the method was given, from the values the callback saw.
        auto score = [&](int generation, int k, Row& row) {
            double r[2];
            // The status pointer may be null and the first two arguments zero only because this
            // objective ignores them.
            respond(0, 0, caller.batches[generation][k], r, nullptr);
            row.objective = r[0];
            row.excess = r[1];
        };
        // Parents take the first mu rows and their offspring the lambda rows after them. The
        // initial population is the exception: it fills rows 0 to lambda - 1 and has no parents
        // before it.
        std::vector<Row> rows(lambda + mu);
        const std::vector<Design> initial = initialPopulation(n, lambda, seed, true, 0.9);
        for (int k = 0; k < lambda; ++k) {
            rows[k] = {initial[k], sigma0, 0, 0};
            score(0, k, rows[k]);
        }
        std::vector<std::string> expectedSteps;
        for (int g = 2; g <= generations; ++g) {
            int N = lambda;
            // Generation 2 chooses from the initial population with either strategy. Later the
            // comma strategy moves the offspring down over their parents and chooses among 7 rows,
            // while the plus strategy chooses among all 10. The forward copy works because each
            // row is read before it is overwritten.
            if (g >= 3) {
                if (strategy == 0)
                    for (int k = 0; k < lambda; ++k) rows[k] = rows[mu + k];
                else
                    N = lambda + mu;
            }
            std::vector<int> order(N);
            std::iota(order.begin(), order.end(), 0);
            // The swaps decide where equals end up, so a stable sort is no substitute. For the
            // keys 2, 2, 1 the first swap gives the order 2, 1, 0, where a stable sort gives 2, 0,
            // 1, and different parents follow.
            for (int p = 0; p < mu; ++p) {
                int b = p;
                for (int q = p + 1; q < N; ++q)
                    if (better(rows[order[q]], rows[order[b]])) b = q;
                std::swap(order[p], order[b]);
            }
            // The rows are gathered in a second vector first, as writing them straight back would
            // overwrite some that are still to be read.
            std::vector<Row> selected;
            for (int k = 0; k < N; ++k) selected.push_back(rows[order[k]]);
            std::copy(selected.begin(), selected.end(), rows.begin());
            char line[64];
            // Formatted just as the log does it, so the comparison is one of text, with the six
            // digits that %lg prints.
            std::snprintf(line, sizeof line, "Stepwidth = %lg", rows[0].step);
            expectedSteps.push_back(line);

            std::vector<Design> parents;
            std::vector<double> parentSteps;
            for (int r = 0; r < mu; ++r) {
                parents.push_back(rows[r].x);
                parentSteps.push_back(rows[r].step);
            }
            std::vector<double> childSteps;
            // Continues drand48 from the previous generation, so one wrong draw makes all later
            // generations fail too. The first failing generation is the one to look at.
            const std::vector<Design> offspring =
                predictOffspring(parents, parentSteps, lambda, rho, alpha, nullptr, &childSteps);
            SCOPED_TRACE("generation " + std::to_string(g));
            // Batch 0 is the initial population, so generation g is found at g - 1.
            expectBatchIs(caller.batches[g - 1], offspring);
            for (int k = 0; k < lambda; ++k) {
                rows[mu + k] = {offspring[k], childSteps[k], 0, 0};
                score(g - 1, k, rows[mu + k]);
            }
        }
        std::vector<std::string> steps;
        for (const std::string& line : logLines(log.text()))
            if (line.rfind("Stepwidth = ", 0) == 0) steps.push_back(line);
        EXPECT_EQ(steps, expectedSteps);
    }
}

// In generation 2 the best step width is sigma0 exactly: equal to the threshold goes on.
TEST(SelfAdaptiveEvolution, StoppingThresholdIsStrict) {
    const double sigma0 = 0.3;
    struct Case {
        double threshold;
        int status, batches;
    } cases[] = {{sigma0, 33, 2}, {std::nextafter(sigma0, 1.0), 34, 1}};
    for (const Case& c : cases) {
        auto problem = cubeProblem(2, 0);
        RecordingCaller caller(2, 0, sphere());
        Method method = create(&caller, problem.get());
        method->setRandomSeed(8);
        method->setInitialStepwidth(sigma0);
        method->setAverageStoppingStepwidth(c.threshold);
        method->setMaximumNumberOfIterations(2);
        LogCapture log;
        method->setLogFile(log.file);
        EXPECT_EQ(method->run(), c.status);
        EXPECT_EQ(method->getNumberOfIterations(), 2);  // counted before the selection
        EXPECT_EQ(caller.calls, c.batches);
        if (c.status == 34) {
            char line[96];
            // The threshold prints as 0.3 in spite of its last bit, so the expected text is built
            // with the same format rather than written out.
            std::snprintf(line, sizeof line, "SEVOL: Stepwidth < %lg, convergence\n", c.threshold);
            const std::string text = log.text();
            EXPECT_EQ(text.substr(text.size() - std::string(line).size()), line);
        }
    }
}

// The initial population is much better than every later offspring. The plus strategy keeps
// its best parent, whose step width is sigma0; the comma strategy forgets the parents from
// generation 3 on, and the best row then carries an offspring's own step width.
TEST(SelfAdaptiveEvolution, CommaForgetsTheParentsPlusKeepsThem) {
    for (int strategy : {0, 1}) {
        auto problem = cubeProblem(2, 0);
        // Every x0 lies in [-1, 1], so the first batch scores between -11 and -9 and later ones
        // between 9 and 11. No offspring can ever beat an initial design.
        RecordingCaller caller(2, 0, [](int call, int, const Design& x, double* r, char*) {
            r[0] = (call == 1 ? -10.0 : 10.0) + x[0];
        });
        Method method = create(&caller, problem.get());
        method->setRandomSeed(17);
        method->setStrategy(strategy);
        method->setAverageStoppingStepwidth(1e-300);
        method->setMaximumNumberOfIterations(5);
        LogCapture log;
        method->setLogFile(log.file);
        ASSERT_EQ(method->run(), 33);
        std::vector<std::string> steps;
        for (const std::string& line : logLines(log.text()))
            if (line.rfind("Stepwidth = ", 0) == 0) steps.push_back(line.substr(12));
        ASSERT_EQ(steps.size(), 4u);  // generations 2 to 5
        // No initial step width is set, so 0.5 is the default, carried by every row of the initial
        // population.
        EXPECT_EQ(steps[0], "0.5");
        for (size_t g = 1; g < steps.size(); ++g) {
            if (strategy == 1) {
                EXPECT_EQ(steps[g], "0.5") << g;
            } else {
                EXPECT_NE(steps[g], "0.5") << g;
            }
        }
        // Either way the best design ever seen is the best initial design.
        double best = 1e300;
        Design bestDesign;
        for (const Design& x : caller.batches[0])
            if (x[0] < best) best = x[0], bestDesign = x;
        EXPECT_EQ(resultDesign(method->getResult(), 2), bestDesign);
    }
}

// A linear objective drives the parents onto the corner (1, ..., 1), where many builds of an
// offspring fall outside; rebuilding keeps every offspring inside without clamping.
TEST(SelfAdaptiveEvolution, OffspringStayInsideTheCube) {
    for (int strategy : {0, 1}) {
        const int n = 3;
        // The start design already lies on the corner, so leaving the cube is likely from the
        // first offspring on.
        auto problem = cubeProblem(n, 0, 1.0);
        RecordingCaller caller(n, 0, [](int, int, const Design& x, double* r, char*) {
            r[0] = -(x[0] + x[1] + x[2]);
        });
        Method method = create(&caller, problem.get());
        method->setRandomSeed(3);
        method->setStrategy(strategy);
        method->setInitialStepwidth(1.0);
        method->setAverageStoppingStepwidth(1e-300);
        method->setMaximumNumberOfIterations(60);
        EXPECT_EQ(method->run(), 33);
        for (const Batch& batch : caller.batches)
            for (const Design& x : batch)
                for (double v : x) EXPECT_LE(std::fabs(v), 1.0);
    }
}

// Odd offspring rows multiply the parents' step width by the mutation factor. With a factor
// of 1e12 the first generation's row 3 steps some 1e11 times the width of the cube from
// parents of step width sigma0, and a build lands inside only with probability about 1e-11:
// rebuilding is hopeless. The build limit then clamps the last build into the cube and the
// run goes on.
TEST(SelfAdaptiveEvolution, HopelessRebuildingEndsWithAClampedOffspring) {
    for (int strategy : {0, 1}) {
        auto problem = cubeProblem(1, 0);
        RecordingCaller caller(1, 0, sphere());
        // The build limit is set through the implementation type, so the created object is cast to
        // it before the unique_ptr takes ownership.
        std::unique_ptr<OptMethodSelfAdaptiveEvolutionImpl> method(
            static_cast<OptMethodSelfAdaptiveEvolutionImpl*>(
                createOptMethodSelfAdaptiveEvolution(&caller, problem.get())));
        // Bounds the work: without a limit in reach, row 3 would be rebuilt on the order of 1e11
        // times.
        method->setOffspringBuildLimit(1000);
        method->setRandomSeed(5);
        method->setStrategy(strategy);
        method->setPopulationSize(3);  // offspring rows 2, 3 (odd) and 4 (last)
        method->setNumberOfParents(2);
        method->setStepwidthMutationFactor(1e12);
        method->setAverageStoppingStepwidth(1e-300);
        method->setMaximumNumberOfIterations(4);
        EXPECT_EQ(method->run(), 33);
        ASSERT_EQ(caller.batches.size(), 4u);
        for (const Batch& batch : caller.batches)
            for (const Design& x : batch) EXPECT_LE(std::fabs(x[0]), 1.0);
        // With mu = 2, row 3 is the second offspring and so design 1 of the second batch. Clamping
        // puts it exactly on -1 or 1, whereas a build that landed inside would hardly ever give
        // exactly 1.
        EXPECT_EQ(std::fabs(caller.batches[1][1][0]), 1.0);  // row 3, clamped onto a bound
    }
}

TEST(SelfAdaptiveEvolution, InterruptionEndsAfterTheBatchIsProcessed) {
    const int n = 2;
    auto problem = cubeProblem(n, 0);
    auto respond = [](int call, int d, const Design& x, double* r, char* s) {
        sphere()(call, d, x, r, s);
        // Makes design 4 of the second batch the best by far, so the result shows whether that
        // batch was still processed when the callback asked to stop during it.
        if (call == 2 && d == 4) r[0] = -100.0;
    };
    struct Case {
        int stopAt, stopValue, status, calls;
    } cases[] = {{1, 1, 16, 1}, {2, 1, 16, 2}, {2, -1, 33, 4}};  // only 1 asks to stop
    // The first two cases stop in the call that returns 1. The third returns -1 in call 2 and must
    // still reach its limit of 4 iterations with status 33.
    for (const Case& c : cases) {
        RecordingCaller caller(n, 0, respond);
        caller.stopAtCall = c.stopAt;
        caller.stopValue = c.stopValue;
        Method method = create(&caller, problem.get());
        method->setRandomSeed(2);
        method->setAverageStoppingStepwidth(1e-300);
        method->setMaximumNumberOfIterations(4);
        LogCapture log;
        method->setLogFile(log.file);
        EXPECT_EQ(method->run(), c.status);
        EXPECT_EQ(method->getNumberOfIterations(), c.calls);
        // Ten is the default lambda for n = 2. The counter holds it even after an interruption in
        // the first batch.
        EXPECT_EQ(method->getNumberOfEvaluations(), 10);
        EXPECT_EQ(caller.calls, c.calls);
        if (c.status == 16) {
            const std::string text = log.text();
            // The last 19 characters are the seven of the tag, the word's 11 and the newline.
            EXPECT_EQ(text.substr(text.size() - 19), "SEVOL: Interrupted\n");
        }
        if (c.calls >= 2) {
            EXPECT_EQ(resultDesign(method->getResult(), n), caller.batches[1][4]);
        }
    }
}

// Sizes set from inside the callback (all valid together) are stored for the next run; the
// running one keeps the sizes its arrays were made for and goes on exactly as if nothing had
// been set, with either strategy.
TEST(SelfAdaptiveEvolution, SizesSetDuringARunApplyToTheNextRun) {
    const int n = 3, lambda = 6, mu = 2, rho = 2;
    struct Case {
        const char* name;
        // Returns the setters' codes, added up where there are two, so 0 means that all were
        // accepted. The number of parents has to be raised before the sexuality, whose upper limit
        // it is.
        std::function<int(OptMethodSelfAdaptiveEvolution&)> set;
        int nextLambda;
    } cases[] = {
        {"more offspring", [](auto& m) { return m.setPopulationSize(30); }, 30},
        {"more parents", [lambda](auto& m) { return m.setNumberOfParents(lambda); }, lambda},
        {"every parent in each offspring",
         [lambda](auto& m) { return m.setNumberOfParents(lambda) + m.setSexuality(lambda); },
         lambda},
    };
    auto problem = cubeProblem(n, 0);
    auto configure = [&](OptMethodSelfAdaptiveEvolution& m, int strategy) {
        m.setRandomSeed(9);
        m.setStrategy(strategy);
        m.setPopulationSize(lambda);
        m.setNumberOfParents(mu);
        m.setSexuality(rho);
        m.setAverageStoppingStepwidth(1e-300);
        m.setMaximumNumberOfIterations(5);
    };
    for (const Case& c : cases) {
        for (int strategy : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", strategy " + std::to_string(strategy));
            // Two callers with the same objective keep separate records: the reference run is
            // never disturbed, and the other must match it batch for batch.
            RecordingCaller plain(n, 0, sphere(0.2)), changing(n, 0, sphere(0.2));
            Method reference = create(&plain, problem.get());
            Method method = create(&changing, problem.get());
            configure(*reference, strategy);
            configure(*method, strategy);
            changing.duringCall = [&](int call) {
                // The change is made within the first evaluation, when the arrays of the run exist
                // and four more iterations are still to come.
                if (call == 1) {
                    EXPECT_EQ(c.set(*method), 0);
                }
            };
            EXPECT_EQ(reference->run(), 33);
            EXPECT_EQ(method->run(), 33);
            EXPECT_EQ(changing.batches, plain.batches);
            EXPECT_EQ(method->getNumberOfEvaluations(), lambda);

            changing.duringCall = nullptr;
            // Clearing the record leaves only the second run in it, so its five batches can be
            // counted.
            changing.batches.clear();
            EXPECT_EQ(method->run(), 33);
            ASSERT_EQ(changing.batches.size(), 5u);
            // The last batch is checked because it consists of offspring: the new lambda must hold
            // for them and not just for the initial population.
            EXPECT_EQ(changing.batches.back().size(), size_t(c.nextLambda));
        }
    }
}

// An iteration limit lowered from inside the callback below the iteration already reached
// ends the run at its next test, instead of letting it run on past the limit.
TEST(SelfAdaptiveEvolution, IterationLimitLoweredDuringARunEndsIt) {
    for (int strategy : {0, 1}) {
        auto problem = cubeProblem(2, 0);
        RecordingCaller caller(2, 0, sphere());
        Method method = create(&caller, problem.get());
        method->setRandomSeed(12);
        method->setStrategy(strategy);
        // The limit drops to 2 during iteration 3, so a test for equality with the limit would
        // never fire; the run has to end because 3 is beyond it.
        expectLoweredIterationLimitEndsRun(*method, caller, 33);
    }
}

TEST(SelfAdaptiveEvolution, TimeLimitIsTestedBeforeEachSelection) {
    auto problem = cubeProblem(2, 0);
    RecordingCaller caller(2, 0, sphere());
    // Slightly more than the limit of one second, all spent in the first evaluation, so the limit
    // is already passed when iteration 2 would begin.
    caller.sleepOnFirstCall = std::chrono::milliseconds(1050);
    Method method = create(&caller, problem.get());
    method->setRandomSeed(1);
    EXPECT_EQ(method->setTimeLimit(1), 0);
    LogCapture log;
    method->setLogFile(log.file);
    EXPECT_EQ(method->run(), 17);
    EXPECT_EQ(method->getNumberOfIterations(), 1);
    // No step width line appears: the time test comes before the selection and before the second
    // iteration is counted.
    EXPECT_EQ(log.text(), "SEVOL: Starting iteration 1\nSEVOL: Time limit exceeded\n");
}

TEST(SelfAdaptiveEvolution, SameSeedSameRunAndAgainOnTheSameObject) {
    const int n = 3;
    auto problem = cubeProblem(n, 1);
    auto respond = [](int call, int d, const Design& x, double* r, char* s) {
        sphere(0.2)(call, d, x, r, s);
        r[1] = x[0] + x[1] - 0.5;
    };
    for (int strategy : {0, 1}) {
        RecordingCaller first(n, 1, respond), second(n, 1, respond), other(n, 1, respond);
        Method a = create(&first, problem.get()), b = create(&second, problem.get()),
               c = create(&other, problem.get());
        for (OptMethodSelfAdaptiveEvolution* m : {a.get(), b.get(), c.get()}) {
            m->setRandomSeed(77);
            m->setStrategy(strategy);
        }
        // Overrides the seed given in the loop. The third run guards the comparison itself, which
        // would prove nothing if every seed gave the same batches.
        c->setRandomSeed(78);
        for (OptMethodSelfAdaptiveEvolution* m : {a.get(), b.get(), c.get()}) m->run();
        EXPECT_EQ(first.batches, second.batches);
        EXPECT_NE(first.batches, other.batches);
        const std::vector<Batch> firstRun = first.batches;
        first.batches.clear();
        // A second run on the same object must start again from the stored seed and from a new
        // population, with nothing carried over from the first.
        a->run();
        EXPECT_EQ(first.batches, firstRun);
        EXPECT_EQ(resultDesign(a->getResult(), n), resultDesign(b->getResult(), n));
    }
}

TEST(SelfAdaptiveEvolution, ReachesKnownOptima) {
    struct Case {
        const char* name;
        int n, m, strategy;
        RecordingCaller::Respond respond;
        Design optimum;
        // Applies to each coordinate, not to the distance from the optimum or to the objective.
        double tolerance;
    } cases[] = {
        {"shifted sphere, comma", 4, 0, 0, sphere(0.3), Design(4, 0.3), 2e-2},
        {"shifted sphere, plus", 4, 0, 1, sphere(0.3), Design(4, 0.3), 2e-2},
        // min x + y on the unit disc: (-1/sqrt 2, -1/sqrt 2).
        {"linear on a disc, plus", 2, 1, 1,
         [](int, int, const Design& x, double* r, char*) {
             r[0] = x[0] + x[1];
             // At the optimum this is 0.5 + 0.5 - 1 = 0, so the constraint is active and the
             // search must settle on the edge of the feasible region.
             r[1] = x[0] * x[0] + x[1] * x[1] - 1.0;
         },
         Design(2, -std::sqrt(0.5)), 2e-2},
    };
    for (const Case& c : cases) {
        // Several seeds, so that success does not hang on one favourable sequence.
        for (int seed : {11, 12, 13}) {
            auto problem = cubeProblem(c.n, c.m);
            RecordingCaller caller(c.n, c.m, c.respond);
            Method method = create(&caller, problem.get());
            method->setRandomSeed(seed);
            method->setStrategy(c.strategy);
            method->setPopulationSize(30);
            method->setNumberOfParents(5);
            method->setSexuality(2);
            method->setAverageStoppingStepwidth(1e-4);
            method->setMaximumNumberOfIterations(300);
            const int status = method->run();
            // Either ending is accepted, since the accuracy of the result is what counts here, not
            // whether it converged within 300 iterations.
            EXPECT_TRUE(status == 33 || status == 34) << c.name;
            const Design x = resultDesign(method->getResult(), c.n);
            for (int i = 0; i < c.n; ++i)
                EXPECT_NEAR(x[i], c.optimum[i], c.tolerance) << c.name << " seed " << seed;
        }
    }
}

TEST(SelfAdaptiveEvolution, NonFiniteAndFailedResponsesNeverBecomeBest) {
    const int n = 2;
    auto problem = cubeProblem(n, 1, 0.8);  // the first design misbehaves
    // Both strategies share this caller, so its call count and its cycle of faults carry on into
    // the second run. There the start value 0.8 alone, being above zero, makes the first design
    // misbehave.
    RecordingCaller caller(n, 1, misbehavingOnPositiveHalf());
    for (int strategy : {0, 1}) {
        Method method = create(&caller, problem.get());
        method->setRandomSeed(21);
        method->setStrategy(strategy);
        method->setPopulationSize(20);
        method->setAverageStoppingStepwidth(1e-4);
        method->setMaximumNumberOfIterations(200);
        const int status = method->run();
        EXPECT_TRUE(status == 33 || status == 34);
        const Design x = resultDesign(method->getResult(), n);
        // On the half x0 > 0 every design has a bad objective, a bad constraint value or a failed
        // response, so a result from there would mean that one of them was taken as best.
        EXPECT_LE(x[0], 0.0);
        // The optimum lies right on the border of the misbehaving half, so the search has to close
        // in on it while about half of the nearby offspring are unusable.
        EXPECT_NEAR(x[0], 0.0, 2e-2);
        EXPECT_NEAR(x[1], 0.0, 2e-2);
    }
}

}  // namespace
