// Equality constraints stated with createOptMethodEqualConstraint, through the public interface
// of every method: the gradient-based ones reach the known optima of classic problems, the
// population and annealing methods end within the constraint's tolerance of the equality.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/arm/OptMethodARM.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "methods/mip/OptMethodMIP.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "mip/mip_temp_dir.h"
#include "mip/mip_test_caller.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblemImpl.h"
#include "sqp/hock_schittkowski.h"

namespace {

// The library-wide tolerance the tests restore after every case.
constexpr double kDefaultTolerance = 1e-7;

enum class Method { Nlpql, DifferentialEvolution, SelfAdaptiveEvolution, Annealing, Arm, Mip };

struct Variable {
    double low, high, start;
    bool integer;
};

struct Bound {
    int kind;  // kConstraintKindLow, kConstraintKindHigh or kConstraintKindEqual
    double value;
};

struct Case {
    std::string name;
    Method method;
    std::vector<Variable> variables;
    std::vector<Bound> constraints;
    MipFunction function;
    double optimum;
    double objectiveTolerance;   // absolute
    double constraintTolerance;  // library-wide when the constraints are created
};

// A problem of the Hock-Schittkowski set for NLPQL, its inequalities stated before its
// equalities, so that the solver's equality rows are not the problem's leading constraints.
Case fromTestSet(const char* name) {
    const std::vector<hs::Problem> set = hs::benchmarkProblems();
    const auto found = std::find_if(
        set.begin(), set.end(), [&](const hs::Problem& p) { return std::string(p.name) == name; });
    EXPECT_NE(found, set.end()) << name;
    if (found == set.end()) return {};
    const hs::Problem p = *found;
    Case c{name, Method::Nlpql, {}, {}, nullptr, p.optimum, 1e-6, kDefaultTolerance};
    for (int i = 0; i < p.n; ++i) c.variables.push_back({p.low[i], p.high[i], p.start[i], false});
    std::vector<int> order;
    for (int j = p.me; j < p.m; ++j) order.push_back(j);
    for (int j = 0; j < p.me; ++j) order.push_back(j);
    for (int j : order)
        c.constraints.push_back({j < p.me ? kConstraintKindEqual : kConstraintKindLow, 0.0});
    c.function = [p, order](const MipDesign& x) {
        std::vector<double> g(std::max(p.m, 1));
        p.g(x.data(), g.data());
        MipResponses r{p.f(x.data())};
        for (int j : order) r.push_back(g[j]);
        return r;
    };
    return c;
}

// min (x - 1)^2 + (y - 2)^2 subject to x + y = 1: the optimum 2 at (0, 1).
Case lineCase(const char* name, Method method) {
    return {name,
            method,
            {{-3, 3, 2.5, false}, {-3, 3, -2.0, false}},
            {{kConstraintKindEqual, 1.0}},
            [](const MipDesign& x) {
                return MipResponses{(x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2), x[0] + x[1]};
            },
            2.0,
            1e-2,
            1e-4};
}

// min x + (y - 1)^2 subject to x^2 = 2: the equality pins x to sqrt(2), the optimum is
// sqrt(2) at y = 1. A method that moves one coordinate at a time (annealing) can follow it
// along y; along a line such as x + y = 1 every single-coordinate move would leave the
// tolerance band. The evolution strategy, with one step width per individual, must shrink it
// to the band's width, so it creeps along y and stops short of the optimum, yet on the
// equality.
Case pinnedCase(const char* name, Method method, double objectiveTolerance) {
    return {name,
            method,
            {{0, 3, 2.5, false}, {-3, 3, -2.0, false}},
            {{kConstraintKindEqual, 2.0}},
            [](const MipDesign& x) {
                return MipResponses{x[0] + (x[1] - 1) * (x[1] - 1), x[0] * x[0]};
            },
            std::sqrt(2.0),
            objectiveTolerance,
            1e-4};
}

std::vector<Case> cases() {
    std::vector<Case> all;
    // Equality only: min x + y on the circle x^2 + y^2 = 2, the optimum -2 at (-1, -1).
    all.push_back({"circle",
                   Method::Nlpql,
                   {{-2, 2, 0.5, false}, {-2, 2, 1.5, false}},
                   {{kConstraintKindEqual, 2.0}},
                   [](const MipDesign& x) {
                       return MipResponses{x[0] + x[1], x[0] * x[0] + x[1] * x[1]};
                   },
                   -2.0,
                   1e-6,
                   kDefaultTolerance});
    for (const char* name : {"hs014", "hs026", "hs039", "hs048", "hs051", "hs071"})
        all.push_back(fromTestSet(name));
    all.push_back(lineCase("line, differential evolution", Method::DifferentialEvolution));
    all.push_back(
        pinnedCase("pinned, self-adaptive evolution", Method::SelfAdaptiveEvolution, 5e-2));
    all.push_back(pinnedCase("pinned, annealing", Method::Annealing, 1e-3));
    all.push_back(lineCase("line, ARM", Method::Arm));
    // An integer k and a real x: min x + k on the circle x^2 + k^2 = 8. From k = 2 the search
    // moves to k = 0, x = -sqrt(8); stated as x^2 + k^2 >= 8 the optimum would be x = -3, and
    // as <= 8 it would lie inside the circle. An inactive x <= 2.5 comes first, so the
    // equality is not the problem's leading constraint.
    all.push_back({"integer and equality, mixed-integer method",
                   Method::Mip,
                   {{0, 4, 2, true}, {-3, 3, -2.0, false}},
                   {{kConstraintKindHigh, 2.5}, {kConstraintKindEqual, 8.0}},
                   [](const MipDesign& x) {
                       return MipResponses{x[0] + x[1], x[1], x[0] * x[0] + x[1] * x[1]};
                   },
                   -std::sqrt(8.0),
                   1e-6,
                   kDefaultTolerance});
    return all;
}

OptMethodConstr* createBound(const Bound& b) {
    switch (b.kind) {
        case kConstraintKindLow:
            return createOptMethodLowConstraint(b.value);
        case kConstraintKindHigh:
            return createOptMethodHighConstraint(b.value);
        default:
            return createOptMethodEqualConstraint(b.value);
    }
}

// Creates the method with settings that let it finish; the status of a normal end goes to
// `normalEnds`.
OptBaseMethod* createMethod(Method method,
                            OptMethodCaller* caller,
                            OptOptimizationProblem* problem,
                            std::vector<int>& normalEnds) {
    constexpr int kSeed = 3;
    switch (method) {
        case Method::Nlpql: {
            OptMethodNLPQL* m = createOptMethodNLPQL(caller, problem);
            m->setGradientMethod(1);
            m->setMaximumNumberOfIterations(100);
            m->setAccuracy(1e-10);
            normalEnds = {52};
            return m;
        }
        case Method::DifferentialEvolution: {
            OptMethodDifferentialEvolution* m =
                createOptMethodDifferentialEvolution(caller, problem);
            m->setRandomSeed(kSeed);
            m->setPopulationSize(20);
            m->setStoppingStepwidth(1e-9);
            m->setMaximumNumberOfIterations(1000);
            normalEnds = {23, 24};
            return m;
        }
        case Method::SelfAdaptiveEvolution: {
            OptMethodSelfAdaptiveEvolution* m =
                createOptMethodSelfAdaptiveEvolution(caller, problem);
            m->setRandomSeed(kSeed);
            m->setStrategy(1);
            m->setAverageStoppingStepwidth(1e-9);
            m->setMaximumNumberOfIterations(10000);
            normalEnds = {33, 34};
            return m;
        }
        case Method::Annealing: {
            OptMethodSimulatedAnnealing* m = createOptMethodSimulatedAnnealing(caller, problem);
            m->setRandomSeed(kSeed);
            m->setAverageStoppingStepwidth(1e-9);
            m->setMaximumOfEvaluations(100000);
            normalEnds = {41, 43};
            return m;
        }
        case Method::Arm: {
            OptMethodARM* m = createOptMethodARM(caller, problem);
            m->setRandomSeed(kSeed);
            m->setMaximumNumberOfIterations(30);
            m->setMinimumImprovement(0.0);
            normalEnds = {73, 74};
            return m;
        }
        case Method::Mip: {
            OptMethodMIP* m = createOptMethodMIP(caller, problem);
            m->setMaximumNumberOfSqpIterations(50);
            normalEnds = {80};
            return m;
        }
    }
    return nullptr;
}

// The mixed-integer method writes its files into the working directory: every case runs in a
// fresh one.
class EqualityConstraint : public MipTempDirTest {};

TEST_F(EqualityConstraint, EveryMethodHonoursIt) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.variables.size());
        const int m = static_cast<int>(c.constraints.size());
        std::unique_ptr<OptOptimizationProblemImpl> problem(
            static_cast<OptOptimizationProblemImpl*>(createOptimizationProblem(n, m)));
        for (int i = 0; i < n; ++i) {
            const Variable& v = c.variables[i];
            OptMethodVar* variable = v.integer
                                         ? static_cast<OptMethodVar*>(createOptMethodVarInt(
                                               int(v.low), int(v.high), int(v.start), false))
                                         : createOptMethodVarDoubleLowHigh(v.low, v.high, v.start);
            ASSERT_EQ(problem->setVariable(i, variable), 0);
        }
        ASSERT_EQ(setConstraintTolerance(c.constraintTolerance), 0);
        for (int j = 0; j < m; ++j)
            ASSERT_EQ(problem->setConstraint(j, createBound(c.constraints[j])), 0);
        ASSERT_EQ(setConstraintTolerance(kDefaultTolerance), 0);

        MipTestCaller caller(problem.get(), c.function);
        std::vector<int> normalEnds;
        std::unique_ptr<OptBaseMethod> method(
            createMethod(c.method, &caller, problem.get(), normalEnds));
        ASSERT_NE(method, nullptr);
        const int status = method->run();
        EXPECT_NE(std::find(normalEnds.begin(), normalEnds.end(), status), normalEnds.end())
            << "status " << status;
        OptMethodBatch* best = method->getResult();
        ASSERT_NE(best, nullptr);
        MipDesign x(n);
        for (int i = 0; i < n; ++i) x[i] = caller.readValue(best, i, 0);
        const MipResponses r = c.function(x);
        EXPECT_NEAR(r[0], c.optimum, c.objectiveTolerance);
        // Every constraint holds within its own tolerance: the result is feasible in the
        // library's sense.
        for (int j = 0; j < m; ++j)
            EXPECT_EQ(problem->getConstraint(j)->violationRatio(r[j + 1]), 0.0)
                << "constraint " << j << " response " << r[j + 1];
    }
}

}  // namespace
