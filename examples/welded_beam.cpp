// Welded beam design: the classic constrained test problem of structural optimization.
//
// A rectangular bar of thickness b and height t is welded to a support with a fillet weld of
// size h and length l and carries a load P = 6000 lb at a distance L = 14 in. Choose the four
// dimensions (in inches) that make the beam cheapest (weld material plus bar material) while
// the shear stress in the weld, the bending stress in the bar, the deflection of its end and
// the buckling load stay within their limits. The best design known costs about 1.72485 at
// h = 0.20573, l = 3.47049, t = 9.03662, b = 0.20573.
//
// The program solves the problem with differential evolution, the self-adaptive evolution
// strategy and simulated annealing, and prints what each run ends with. It exits with 1 when
// a run could not start.
#include <cmath>
#include <cstdio>
#include <memory>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/arm/OptMethodARM.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "problem/OptOptimizationProblem.h"

namespace {

constexpr int kNumberOfVariables = 4;
constexpr int kNumberOfConstraints = 7;
constexpr double kBestKnownCost = 1.724852;
// The library accepts a constraint as met while its excess stays within this fraction of the
// bound's size (the default constraint tolerance).
constexpr double kConstraintTolerance = 1e-7;

struct Variable {
    const char* name;
    double low, high;
};
const Variable kVariables[kNumberOfVariables] = {
    {"h (weld size)", 0.1, 2.0},
    {"l (weld length)", 0.1, 10.0},
    {"t (bar height)", 0.1, 10.0},
    {"b (bar thickness)", 0.1, 2.0},
};

// Each constraint bounds one response of the evaluation: an upper bound (the response must
// not exceed it) or a lower bound (it must not fall below it).
struct Constraint {
    const char* name;
    bool upper;
    double bound;
};
const Constraint kConstraints[kNumberOfConstraints] = {
    {"shear stress in the weld <= 13600 psi", true, 13600.0},
    {"bending stress in the bar <= 30000 psi", true, 30000.0},
    {"weld no thicker than the bar: h - b <= 0", true, 0.0},
    {"cost side constraint <= 5", true, 5.0},
    {"weld size >= 0.125 in", false, 0.125},
    {"end deflection <= 0.25 in", true, 0.25},
    {"buckling load >= 6000 lb", false, 6000.0},
};

// Cost (response 0) and the seven constrained responses of a design x = (h, l, t, b).
void weldedBeam(const double x[kNumberOfVariables], double responses[1 + kNumberOfConstraints]) {
    const double h = x[0], l = x[1], t = x[2], b = x[3];
    const double P = 6000.0, L = 14.0, E = 30e6, G = 12e6;

    // Shear stress: the direct part from the load and the torsional part from its moment.
    const double direct = P / (std::sqrt(2.0) * h * l);
    const double moment = P * (L + l / 2.0);
    const double radius = std::sqrt(l * l / 4.0 + std::pow((h + t) / 2.0, 2));
    const double polarMoment =
        2.0 * (std::sqrt(2.0) * h * l * (l * l / 12.0 + std::pow((h + t) / 2.0, 2)));
    const double torsional = moment * radius / polarMoment;
    const double shear =
        std::sqrt(direct * direct + direct * torsional * l / radius + torsional * torsional);

    const double bending = 6.0 * P * L / (b * t * t);
    const double deflection = 4.0 * P * L * L * L / (E * t * t * t * b);
    const double buckling = 4.013 * E * std::sqrt(t * t * std::pow(b, 6) / 36.0) / (L * L) *
                            (1.0 - t / (2.0 * L) * std::sqrt(E / (4.0 * G)));

    responses[0] = 1.10471 * h * h * l + 0.04811 * t * b * (14.0 + l);
    responses[1] = shear;
    responses[2] = bending;
    responses[3] = h - b;
    responses[4] = 0.10471 * h * h + 0.04811 * t * b * (14.0 + l);
    responses[5] = h;
    responses[6] = deflection;
    responses[7] = buckling;
}

// The evaluation callback: the library hands it batches of designs.
class WeldedBeamCaller : public OptMethodCaller {
   public:
    int evaluate(OptMethodBatch* batch) override {
        designsEvaluated += batch->getNumberOfDesigns();
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            double x[kNumberOfVariables];
            for (int i = 0; i < kNumberOfVariables; ++i) x[i] = *batch->doubleValue(i, d);
            double responses[1 + kNumberOfConstraints];
            weldedBeam(x, responses);
            for (int r = 0; r <= kNumberOfConstraints; ++r)
                *batch->responseValue(r, d) = responses[r];
        }
        return 0;  // keep going
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }  // no derivatives

    long designsEvaluated = 0;
};

std::unique_ptr<OptOptimizationProblem> weldedBeamProblem() {
    std::unique_ptr<OptOptimizationProblem> problem(
        createOptimizationProblem(kNumberOfVariables, kNumberOfConstraints));
    for (int i = 0; i < kNumberOfVariables; ++i)
        problem->setVariable(
            i, createOptMethodVarDoubleLowHigh(kVariables[i].low, kVariables[i].high));
    for (int j = 0; j < kNumberOfConstraints; ++j) {
        const Constraint& c = kConstraints[j];
        problem->setConstraint(j, c.upper ? createOptMethodHighConstraint(c.bound)
                                          : createOptMethodLowConstraint(c.bound));
    }
    return problem;
}

const char* describeStatus(int status) {
    switch (status) {
        case 16:
            return "interrupted by the callback";
        case 17:
            return "time limit exceeded";
        case 23:
            return "maximum number of iterations reached";
        case 24:
            return "converged: stopping stepwidth reached";
        case 33:
            return "maximum number of iterations reached";
        case 34:
            return "converged: average stopping stepwidth reached";
        case 41:
            return "maximum number of evaluations reached";
        case 43:
            return "converged: average stopping stepwidth reached";
        case 73:
            return "maximum number of iterations reached";
        case 74:
            return "insufficient improvement over the check span";
        default:
            return nullptr;  // the run did not start: a parameter or the problem is invalid
    }
}

// Prints how a run ended and re-evaluates its best design; false when the run did not start.
bool report(const char* title, OptBaseMethod& method, int status, const WeldedBeamCaller& caller) {
    std::printf("%s\n", title);
    const char* meaning = describeStatus(status);
    if (meaning == nullptr) {
        std::printf("  status       %d: the run did not start\n\n", status);
        return false;
    }
    std::printf("  status       %d (%s)\n", status, meaning);
    std::printf("  iterations   %d\n", method.getNumberOfIterations());
    // The evolution strategy counts the designs of its latest generation only; the callback
    // counts every design it was given.
    std::printf("  evaluations  %d (designs evaluated: %ld)\n", method.getNumberOfEvaluations(),
                caller.designsEvaluated);
    OptMethodBatch* result = method.getResult();

    double x[kNumberOfVariables];
    for (int i = 0; i < kNumberOfVariables; ++i) {
        x[i] = *result->doubleValue(i, 0);
        std::printf("  %-18s %.6f\n", kVariables[i].name, x[i]);
    }
    // The result batch holds the best design's values only: evaluate it once more.
    double responses[1 + kNumberOfConstraints];
    weldedBeam(x, responses);
    // Violation: the largest excess over a bound, relative to the bound's size (at least 1).
    double violation = 0.0;
    for (int j = 0; j < kNumberOfConstraints; ++j) {
        const Constraint& c = kConstraints[j];
        const double excess = c.upper ? responses[j + 1] - c.bound : c.bound - responses[j + 1];
        violation = std::fmax(violation, excess / std::fmax(1.0, std::fabs(c.bound)));
    }
    std::printf("  cost         %.6f (best known %.6f)\n", responses[0], kBestKnownCost);
    std::printf("  violation    %.3g (%s)\n\n", violation,
                violation <= kConstraintTolerance ? "feasible" : "infeasible");
    return true;
}

bool solveWithDifferentialEvolution(OptOptimizationProblem* problem, WeldedBeamCaller* caller) {
    caller->designsEvaluated = 0;
    std::unique_ptr<OptMethodDifferentialEvolution> method(
        createOptMethodDifferentialEvolution(caller, problem));
    method->setRandomSeed(1);
    method->setPopulationSize(40);
    method->setMaximumNumberOfIterations(500);  // generations
    method->setStoppingStepwidth(1e-6);
    const int status = method->run();
    return report("Differential evolution", *method, status, *caller);
}

bool solveWithSelfAdaptiveEvolution(OptOptimizationProblem* problem, WeldedBeamCaller* caller) {
    caller->designsEvaluated = 0;
    std::unique_ptr<OptMethodSelfAdaptiveEvolution> method(
        createOptMethodSelfAdaptiveEvolution(caller, problem));
    method->setRandomSeed(1);
    method->setPopulationSize(40);  // offspring per generation
    method->setNumberOfParents(8);
    method->setSexuality(8);  // every offspring recombines all eight parents
    method->setStrategy(1);   // plus selection: parents compete with their offspring
    method->setInitialStepwidth(0.3);
    method->setStepwidthMutationFactor(1.1);
    method->setMaximumNumberOfIterations(1000);
    method->setAverageStoppingStepwidth(1e-7);
    const int status = method->run();
    return report("Self-adaptive evolution strategy", *method, status, *caller);
}

bool solveWithSimulatedAnnealing(OptOptimizationProblem* problem, WeldedBeamCaller* caller) {
    caller->designsEvaluated = 0;
    std::unique_ptr<OptMethodSimulatedAnnealing> method(
        createOptMethodSimulatedAnnealing(caller, problem));
    method->setRandomSeed(1);
    method->setMaximumOfEvaluations(40000);
    method->setAverageStoppingStepwidth(1e-7);
    const int status = method->run();
    return report("Simulated annealing", *method, status, *caller);
}

// The response-surface method with its defaults: 30 batches of 10 designs, a quadratic model,
// initial regions of a tenth of each range around the start (the middle of the ranges).
bool solveWithARM(OptOptimizationProblem* problem, WeldedBeamCaller* caller) {
    caller->designsEvaluated = 0;
    std::unique_ptr<OptMethodARM> method(createOptMethodARM(caller, problem));
    method->setRandomSeed(1);
    const int status = method->run();
    return report("ARM (adaptive response method)", *method, status, *caller);
}

}  // namespace

int main() {
    std::unique_ptr<OptOptimizationProblem> problem = weldedBeamProblem();
    WeldedBeamCaller caller;
    std::printf("Welded beam design: minimise the cost of a welded cantilever beam\n\n");
    bool allRan = solveWithDifferentialEvolution(problem.get(), &caller);
    allRan &= solveWithSelfAdaptiveEvolution(problem.get(), &caller);
    allRan &= solveWithSimulatedAnnealing(problem.get(), &caller);
    allRan &= solveWithARM(problem.get(), &caller);
    return allRan ? 0 : 1;
}
