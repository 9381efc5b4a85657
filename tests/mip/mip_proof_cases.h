#ifndef VARNO_TESTS_MIP_MIP_PROOF_CASES_H
#define VARNO_TESTS_MIP_MIP_PROOF_CASES_H

// A set of small mixed-integer nonlinear problems with integer, stepped, list and string
// variables, each with the optimum found by enumerating every discrete combination (the
// continuous part of each combination has a closed form). Shared by the proof-set test and the
// evaluation-count benchmark.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "methods/mip/OptMethodMIP.h"
#include "mip_test_caller.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblem.h"

namespace mip_proof {

inline double sq(double v) { return v * v; }
inline double clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

struct Enumerated {
    double objective = 1e300;
    MipDesign design;
};

struct ProofCase {
    const char* name;
    int n;
    int m;
    std::function<void(OptOptimizationProblem*)> build;
    MipFunction function;
    // Walks every discrete combination and returns the best feasible design.
    std::function<Enumerated()> enumerate;
    std::function<void(OptMethodMIP*)> configure;
};

// Calls visit for every combination of the given discrete value lists.
inline void forEachCombination(const std::vector<std::vector<double>>& lists,
                               const std::function<void(const std::vector<double>&)>& visit) {
    std::vector<size_t> index(lists.size(), 0);
    std::vector<double> values(lists.size());
    for (;;) {
        for (size_t i = 0; i < lists.size(); ++i) values[i] = lists[i][index[i]];
        visit(values);
        size_t i = 0;
        while (i < lists.size() && ++index[i] == lists[i].size()) index[i++] = 0;
        if (i == lists.size()) return;
    }
}

inline std::vector<double> range(double lo, double hi, double step) {
    std::vector<double> v;
    for (int k = 0; lo + k * step <= hi + 1e-12; ++k) v.push_back(lo + k * step);
    return v;
}

inline void keepBest(Enumerated& best, double f, const MipDesign& x) {
    if (f < best.objective) {
        best.objective = f;
        best.design = x;
    }
}

inline char* str(const char* s) { return const_cast<char*>(s); }

// Materials of the string case, in their sorted order.
const double kDensity[] = {2.7, 7.8, 4.5, 0.6};  // alu, steel, titan, wood
const double kStrength[] = {2.0, 8.0, 5.0, 0.05};

inline std::vector<ProofCase> proofCases() {
    std::vector<ProofCase> cases;

    // Two integers and a continuous variable coupled to one of them, with a constraint that
    // moves the discrete optimum away from the rounded unconstrained one.
    cases.push_back({"IntegersWithCoupling", 3, 1,
                     [](OptOptimizationProblem* p) {
                         p->setVariable(0, createOptMethodVarInt(-3, 5, 0, false));
                         p->setVariable(1, createOptMethodVarInt(-4, 4, 3, false));
                         p->setVariable(2, createOptMethodVarDoubleLowHigh(-5.0, 5.0, 0.0));
                         p->setConstraint(0, createOptMethodLowConstraint(2.0));
                     },
                     [](const MipDesign& x) {
                         return MipResponses{sq(x[0] - 2.4) + sq(x[1] + 1.3) + sq(x[2] - x[0] / 2),
                                             x[0] + x[1]};
                     },
                     [] {
                         Enumerated best;
                         forEachCombination({range(-3, 5, 1), range(-4, 4, 1)}, [&](const auto& d) {
                             if (d[0] + d[1] < 2.0) return;
                             const double x = clamp(d[0] / 2, -5, 5);
                             keepBest(best, sq(d[0] - 2.4) + sq(d[1] + 1.3) + sq(x - d[0] / 2),
                                      {d[0], d[1], x});
                         });
                         return best;
                     },
                     nullptr});

    // A stepped real (not relaxable) and a continuous variable that follows it.
    cases.push_back({"SteppedReal", 2, 0,
                     [](OptOptimizationProblem* p) {
                         p->setVariable(
                             0, createOptMethodVarDoubleStepped(0.0, 2.0, 0.25, 0.0, false));
                         p->setVariable(1, createOptMethodVarDoubleLowHigh(-2.0, 2.0, 0.0));
                     },
                     [](const MipDesign& x) {
                         return MipResponses{sq(x[0] - 1.1) + sq(x[1] - x[0]) + 0.5 * x[1]};
                     },
                     [] {
                         Enumerated best;
                         forEachCombination({range(0, 2, 0.25)}, [&](const auto& d) {
                             const double y = clamp(d[0] - 0.25, -2, 2);
                             keepBest(best, sq(d[0] - 1.1) + sq(y - d[0]) + 0.5 * y, {d[0], y});
                         });
                         return best;
                     },
                     nullptr});

    // A list of reals (not relaxable) scaling a continuous variable.
    cases.push_back({"ListOfReals", 2, 0,
                     [](OptOptimizationProblem* p) {
                         double values[] = {3.9, 0.5, 2.2, 5.0, 1.7};
                         p->setVariable(0, createOptMethodVarDoubleList(5, values, 0.5, false));
                         p->setVariable(1, createOptMethodVarDoubleLowHigh(0.0, 4.0, 1.0));
                     },
                     [](const MipDesign& x) {
                         return MipResponses{sq(x[0] * x[1] - 4) + sq(x[0] - 2.5) + x[1]};
                     },
                     [] {
                         Enumerated best;
                         forEachCombination({{0.5, 1.7, 2.2, 3.9, 5.0}}, [&](const auto& d) {
                             const double v = d[0];
                             const double x = clamp((8 * v - 1) / (2 * v * v), 0, 4);
                             keepBest(best, sq(v * x - 4) + sq(v - 2.5) + x, {v, x});
                         });
                         return best;
                     },
                     nullptr});

    // A string choice of material with a thickness that must carry a load: the lightest
    // sufficient design.
    cases.push_back({"StringMaterial", 2, 1,
                     [](OptOptimizationProblem* p) {
                         char* names[] = {str("wood"), str("steel"), str("alu"), str("titan")};
                         p->setVariable(0, createOptMethodVarString(4, names, str("alu")));
                         p->setVariable(1, createOptMethodVarDoubleLowHigh(0.1, 5.0, 5.0));
                         p->setConstraint(0, createOptMethodLowConstraint(10.0));
                     },
                     [](const MipDesign& x) {
                         const int k = static_cast<int>(x[0]);
                         return MipResponses{kDensity[k] * x[1], kStrength[k] * x[1]};
                     },
                     [] {
                         Enumerated best;
                         for (int k = 0; k < 4; ++k) {
                             const double t = std::max(0.1, 10.0 / kStrength[k]);
                             if (t > 5.0) continue;
                             keepBest(best, kDensity[k] * t, {double(k), t});
                         }
                         return best;
                     },
                     nullptr});

    // An integer and a relaxable stepped real under a joint constraint, started from a relaxed
    // subproblem and rounded.
    cases.push_back(
        {"RelaxableSteppedWithInteger", 3, 1,
         [](OptOptimizationProblem* p) {
             p->setVariable(0, createOptMethodVarInt(1, 6, 1, false));
             p->setVariable(1, createOptMethodVarDoubleStepped(0.0, 3.0, 0.5, 0.0, true));
             p->setVariable(2, createOptMethodVarDoubleLowHigh(-3.0, 3.0, 0.0));
             p->setConstraint(0, createOptMethodHighConstraint(5.0));
         },
         [](const MipDesign& x) {
             return MipResponses{
                 sq(x[0] - 3.7) + 2 * sq(x[1] - 1.3) + sq(x[2] - 0.5 * x[0]) + 0.3 * x[1] * x[0],
                 x[0] + x[1]};
         },
         [] {
             Enumerated best;
             forEachCombination({range(1, 6, 1), range(0, 3, 0.5)}, [&](const auto& d) {
                 if (d[0] + d[1] > 5.0) return;
                 const double x = clamp(0.5 * d[0], -3, 3);
                 keepBest(
                     best,
                     sq(d[0] - 3.7) + 2 * sq(d[1] - 1.3) + sq(x - 0.5 * d[0]) + 0.3 * d[1] * d[0],
                     {d[0], d[1], x});
             });
             return best;
         },
         nullptr});

    // A relaxable list, an integer and a continuous variable that has to make up the rest of a
    // lower bound on their sum.
    cases.push_back(
        {"RelaxableListIntegerAndSlack", 3, 1,
         [](OptOptimizationProblem* p) {
             double values[] = {1.0, 2.0, 4.0, 8.0};
             p->setVariable(0, createOptMethodVarDoubleList(4, values, 8.0, true));
             p->setVariable(1, createOptMethodVarInt(0, 4, 4, false));
             p->setVariable(2, createOptMethodVarDoubleLowHigh(0.0, 10.0, 5.0));
             p->setConstraint(0, createOptMethodLowConstraint(6.0));
         },
         [](const MipDesign& x) {
             return MipResponses{sq(x[0] - 3) + sq(x[1] - 1.6) + sq(x[2]), x[0] + x[1] + x[2]};
         },
         [] {
             Enumerated best;
             forEachCombination({{1.0, 2.0, 4.0, 8.0}, range(0, 4, 1)}, [&](const auto& d) {
                 const double y = clamp(6.0 - d[0] - d[1], 0, 10);
                 keepBest(best, sq(d[0] - 3) + sq(d[1] - 1.6) + sq(y), {d[0], d[1], y});
             });
             return best;
         },
         // The relaxed optimum 3 rounds to 2, away from the optimum at 4: the neighbourhood
         // search has to move the relaxable list as well.
         [](OptMethodMIP* method) { method->setNonRelaxableNeighbours(false); }});

    // A relaxable integer: the batch holds integers, so the caller sees its relaxed values only
    // as whole numbers; it is differenced by whole steps and joins the neighbourhood search, and
    // reaches its optimum under the default settings.
    cases.push_back({"RelaxableInteger", 2, 1,
                     [](OptOptimizationProblem* p) {
                         p->setVariable(0, createOptMethodVarInt(0, 9, 1, true));
                         p->setVariable(1, createOptMethodVarDoubleLowHigh(0.0, 5.0, 2.0));
                         p->setConstraint(0, createOptMethodHighConstraint(8.0));
                     },
                     [](const MipDesign& x) {
                         return MipResponses{sq(x[0] - 6.3) + sq(x[1] - 2.5), x[0] + x[1]};
                     },
                     [] {
                         Enumerated best;
                         forEachCombination({range(0, 9, 1)}, [&](const auto& d) {
                             const double y = clamp(std::min(2.5, 8.0 - d[0]), 0, 5);
                             keepBest(best, sq(d[0] - 6.3) + sq(y - 2.5), {d[0], y});
                         });
                         return best;
                     },
                     nullptr});

    // The first case again with the quadratic model of the integers, mixed differences and
    // central differences for the continuous part.
    ProofCase model = cases[0];
    model.name = "IntegersWithQuadraticModel";
    model.configure = [](OptMethodMIP* method) {
        method->setQuadraticModel(true);
        method->setMixedDerivatives(true);
        method->setGradientMethod(1);
    };
    cases.push_back(model);

    // Two strings whose indices select the coefficients of a quadratic in a continuous
    // variable, and an integer.
    cases.push_back({"TwoStringsAndAnInteger", 4, 0,
                     [](OptOptimizationProblem* p) {
                         char* shapes[] = {str("a"), str("b"), str("c"), str("d"), str("e")};
                         char* finishes[] = {str("matt"), str("gloss"), str("raw")};
                         p->setVariable(0, createOptMethodVarString(5, shapes, str("e")));
                         p->setVariable(1, createOptMethodVarString(3, finishes, str("gloss")));
                         p->setVariable(2, createOptMethodVarInt(-2, 6, 6, false));
                         p->setVariable(3, createOptMethodVarDoubleLowHigh(-4.0, 4.0, 0.0));
                     },
                     [](const MipDesign& x) {
                         return MipResponses{sq(x[0] - 1.2) + 0.5 * sq(x[1] - 2) +
                                             sq(x[2] - 2 - x[0]) + sq(x[3] - x[1] + 1)};
                     },
                     [] {
                         Enumerated best;
                         forEachCombination({range(0, 4, 1), range(0, 2, 1), range(-2, 6, 1)},
                                            [&](const auto& d) {
                                                const double y = clamp(d[1] - 1, -4, 4);
                                                keepBest(best,
                                                         sq(d[0] - 1.2) + 0.5 * sq(d[1] - 2) +
                                                             sq(d[2] - 2 - d[0]) + sq(y - d[1] + 1),
                                                         {d[0], d[1], d[2], y});
                                            });
                         return best;
                     },
                     // The coupling of the first string and the integer forms a diagonal valley
                     // that single moves cannot follow; the model's mixed differences see it.
                     [](OptMethodMIP* method) {
                         method->setQuadraticModel(true);
                         method->setMixedDerivatives(true);
                     }});
    return cases;
}

// One run of the MIP method on a case, with the settings of the proof set.
struct ProofRun {
    int status = 0;
    MipDesign design;      // the result design
    double objective = 0;  // objective of the result design
    int evaluations = 0;   // designs handed to the caller
    int batches = 0;
};

inline ProofRun runProofCase(const ProofCase& c) {
    ProofRun run;
    OptOptimizationProblem* problem = createOptimizationProblem(c.n, c.m);
    c.build(problem);
    auto* impl = dynamic_cast<OptOptimizationProblemImpl*>(problem);
    MipTestCaller caller(impl, c.function);
    OptMethodMIP* method = createOptMethodMIP(&caller, problem);
    method->setMaximumNumberOfIterations(100);
    method->setMaximumNumberOfSqpIterations(50);
    if (c.configure) c.configure(method);
    run.status = method->run();
    OptMethodBatch* result = method->getResult();
    run.design.resize(c.n);
    for (int i = 0; i < c.n; ++i) run.design[i] = caller.readValue(result, i, 0);
    run.objective = c.function(run.design)[0];
    run.evaluations = caller.evaluations;
    run.batches = caller.batches;
    delete method;
    delete problem;
    return run;
}

}  // namespace mip_proof

#endif
