/*
 * Builds the table of methods on first use and answers lookups in it. Each entry joins a factory
 * with wrapped setters, so callers can create a method and set its parameters by name through
 * OptBaseMethod without knowing its class. The find functions return pointers into this one table,
 * which is not changed after it is built. The help texts come from the same entries; the ranges
 * and defaults in them are descriptions, so they have to be kept in step with what the setters
 * accept.
 */
#include "varno/method_registry.h"

#include <algorithm>
#include <cstdio>

#include "base/varno_status.h"
#include "framework/OptBaseMethod.h"
#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/arm/OptMethodARM.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "methods/mip/OptMethodMIP.h"
#include "methods/sqp/OptMethodNLPQL.h"

namespace varno::cli {

namespace {

// The ranges the validators take.
ValidRange any() { return {}; }
// Each flag tells whether its bound is itself allowed. HUGE_VAL is infinite, which describe()
// reads as no bound on that side, so atLeast(8) prints ">= 8".
ValidRange atLeast(double low) { return {low, true, HUGE_VAL, true, nullptr}; }
// Differs from atLeast() only in excluding the bound: above(0) prints "> 0".
ValidRange above(double low) { return {low, false, HUGE_VAL, true, nullptr}; }
// interval(0, false, 1, true) stands for 0 < value <= 1 and prints "> 0 and <= 1".
ValidRange interval(double low, bool lowIncluded, double high, bool highIncluded) {
    return {low, lowIncluded, high, highIncluded, nullptr};
}
// For a limit set by another parameter's value, which fixed numbers cannot express. Only the
// pointer is stored, so the text must live as long as the table; string literals do.
ValidRange dependent(const char* text) { return {-HUGE_VAL, true, HUGE_VAL, true, text}; }

// Wraps a setter of method class M taking one value of type T.
template <typename M, typename T>
ParameterSpec parameter(const char* name,
                        int (M::*setter)(const T&),
                        const char* defaultValue,
                        ValidRange range,
                        const char* meaning) {
    // The setter's argument type decides how applyParameters() reads the text. A type other than
    // int and bool stays Real, so a setter of a new kind of argument needs its own case here.
    ParameterType type = ParameterType::Real;
    if (std::is_same<T, int>::value) type = ParameterType::Integer;
    if (std::is_same<T, bool>::value) type = ParameterType::Boolean;
    return {name,
            type,
            [setter](OptBaseMethod* method, int, double value) {
                // Values arrive as double whatever the parameter's type. readValue() has already
                // made sure that an integer is whole and fits an int, and that a boolean is 1 or
                // 0, so the conversion changes no value there.
                const T converted = static_cast<T>(value);
                // The cast is not checked at run time: the method must have been created by the
                // factory of the same MethodSpec, otherwise the behaviour is undefined. The
                // setter's status goes back unchanged, and nonzero means refused.
                return (static_cast<M*>(method)->*setter)(converted);
            },
            defaultValue,
            range,
            meaning};
}

// Wraps a per-variable setter (variable index, value).
template <typename M>
ParameterSpec perVariable(const char* name,
                          int (M::*setter)(const int&, const double&),
                          const char* defaultValue,
                          ValidRange range,
                          const char* meaning) {
    // The type is fixed here instead of derived from the setter, because applyParameters() accepts
    // "name[i]" for PerVariableReal alone.
    return {name,
            ParameterType::PerVariableReal,
            [setter](OptBaseMethod* method, int index, double value) {
                // The index is passed on as it came, so the setter has to refuse one beyond the
                // last variable through its status. The cast has the same precondition as in
                // parameter().
                return (static_cast<M*>(method)->*setter)(index, value);
            },
            defaultValue,
            range,
            meaning};
}

// The factories return pointers to different classes. Taking the factory as a template argument
// yields a plain function with one common signature for each of them, which fits the same field of
// every MethodSpec.
template <typename M, M* (*factory)(OptMethodCaller*, OptOptimizationProblem*)>
OptBaseMethod* create(OptMethodCaller* caller, OptOptimizationProblem* problem) {
    return factory(caller, problem);
}

// The seed every stochastic method takes.
template <typename M>
ParameterSpec randomSeed() {
    // The name must stay "randomSeed", since main() looks for it to find the methods that use -s.
    return parameter("randomSeed", &M::setRandomSeed, "0", any(),
                     "seed of the random numbers; 0 takes it from the clock (also -s)");
}

// Each block aliases M to one method class, so equal setter names in different blocks refer to
// different classes. The order of the blocks is the order of the names in the help and of the
// printed list. The last string of an entry, where not empty, repeats the name of one of its own
// parameters, so renaming that parameter means changing both.
std::vector<MethodSpec> buildMethods() {
    std::vector<MethodSpec> list;
    {
        using M = OptMethodDifferentialEvolution;
        // Defaults are text because some depend on the problem: "5 per variable, at least 8" means
        // 8 designs for one variable and 20 for four. The text is printed and sets nothing here.
        list.push_back(
            {"de",
             "differential evolution",
             create<M, createOptMethodDifferentialEvolution>,
             {randomSeed<M>(),
              parameter("populationSize", &M::setPopulationSize, "5 per variable, at least 8",
                        atLeast(8), "designs per generation"),
              parameter("weightingFactor", &M::setWeightingFactor, "0.7",
                        interval(0, false, 1, true), "scale of the difference vector"),
              parameter("crossoverProbability", &M::setCrossoverProbability, "0.85",
                        interval(0, false, 1, true),
                        "probability that a trial takes a variable from the mutant"),
              parameter("stoppingStepwidth", &M::setStoppingStepwidth, "0.01", above(0),
                        "stop when the mean step between trials and parents is below this"),
              parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations, "30",
                        atLeast(1), "generations at most"),
              parameter("includeStartDesign", &M::setIncludeStartDesign, "true", any(),
                        "the first population holds the problem's start design")},
             {23, 24},
             23,
             "maximumNumberOfIterations"});
    }
    {
        using M = OptMethodSelfAdaptiveEvolution;
        // Three sizes are tied together: sexuality may not exceed numberOfParents, which may not
        // exceed populationSize. The defaults respect this: one variable gives 5 offspring, 2
        // parents and 2 recombined, three variables give 15, 3 and 3.
        list.push_back(
            {"sevol",
             "self-adaptive evolution strategy",
             create<M, createOptMethodSelfAdaptiveEvolution>,
             {randomSeed<M>(),
              parameter("populationSize", &M::setPopulationSize, "5 per variable, at least 2",
                        atLeast(2), "offspring per generation (lambda)"),
              parameter("numberOfParents", &M::setNumberOfParents, "1 per variable, at least 2",
                        dependent("2 to populationSize"), "parents kept per generation (mu)"),
              parameter("sexuality", &M::setSexuality, "the default numberOfParents",
                        dependent("2 to numberOfParents"), "parents recombined into one offspring"),
              parameter("strategy", &M::setStrategy, "0", interval(0, true, 1, true),
                        "0: select among the offspring (comma), 1: parents and offspring (plus)"),
              parameter("initialStepwidth", &M::setInitialStepwidth, "0.5",
                        interval(0, false, 1, true), "first step width, in normalized units"),
              parameter("averageStoppingStepwidth", &M::setAverageStoppingStepwidth, "0.01",
                        above(0), "stop when the best individual's step width is below this"),
              parameter("stepwidthMutationFactor", &M::setStepwidthMutationFactor, "1.3", above(1),
                        "factor by which a step width mutates"),
              parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations, "30",
                        atLeast(1), "generations at most"),
              parameter("includeStartDesign", &M::setIncludeStartDesign, "true", any(),
                        "the first population holds the problem's start design")},
             {33, 34},
             33,
             "maximumNumberOfIterations"});
    }
    {
        using M = OptMethodSimulatedAnnealing;
        // Both ends of the annealingFactor range are excluded, because a factor of 1 would leave
        // the temperature where it is. With the defaults and four variables, one level makes 3
        // cycles times 4 variables times 3 adjustments, or 36 moves. The averageStoppingStepwidth
        // of this method is about the objective's relative change, unlike the parameter of that
        // name in sevol.
        list.push_back(
            {"siman",
             "simulated annealing",
             create<M, createOptMethodSimulatedAnnealing>,
             {randomSeed<M>(),
              parameter("initialTemperature", &M::setInitialTemperature, "1.0", above(0),
                        "temperature of the first level"),
              parameter("annealingFactor", &M::setAnnealingFactor, "0.85",
                        interval(0, false, 1, false), "factor that lowers the temperature"),
              parameter("stepwidthAdjustmentFactor", &M::setStepwidthAdjustmentFactor, "1.5",
                        above(1), "how strongly the step widths follow the acceptance rate"),
              parameter("numberOfCycles", &M::setNumberOfCycles, "3", atLeast(1),
                        "cycles over all variables before the step widths are adjusted"),
              parameter("numberOfIterationsAtConstantTemperature",
                        &M::setNumberOfIterationsAtConstantTemperature, "3", atLeast(1),
                        "step-width adjustments per temperature level"),
              parameter("averageStoppingStepwidth", &M::setAverageStoppingStepwidth, "0.01",
                        above(0), "stop when the relative objective change is below this"),
              parameter("maximumOfEvaluations", &M::setMaximumOfEvaluations, "500", atLeast(1),
                        "evaluations at most")},
             {41, 43},
             41,
             "maximumOfEvaluations"});
    }
    {
        using M = OptMethodARM;
        // The defaults allow up to 30 iterations of 10 designs, about 300 evaluations.
        // minimumImprovement and numberOfIterationsForImprovementCheck work as a pair: the first
        // is the gain required, the second the number of iterations over which it is measured. A
        // contraction of 1 is excluded since it would not shrink the region.
        list.push_back(
            {"arm",
             "adaptive response surfaces",
             create<M, createOptMethodARM>,
             {randomSeed<M>(),
              parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations, "30",
                        atLeast(1), "iterations (batches) at most"),
              parameter("minimumImprovement", &M::setMinimumImprovement, "0.01", atLeast(0),
                        "stop when the best objective improved less than this over the check span"),
              parameter("numberOfIterationsForImprovementCheck",
                        &M::setNumberOfIterationsForImprovementCheck, "5", atLeast(1),
                        "iterations over which the improvement is checked"),
              parameter("batchSize", &M::setBatchSize, "10", atLeast(2),
                        "designs evaluated per iteration"),
              parameter("modelOrder", &M::setModelOrder, "2", interval(1, true, 2, true),
                        "order of the response surface: 1 linear, 2 quadratic"),
              parameter("contraction", &M::setContraction, "0.9", interval(0.5, true, 1, false),
                        "factor by which the region of interest shrinks"),
              parameter("oscillation", &M::setOscillation, "0.6", interval(0.5, true, 0.7, true),
                        "extra shrinking when the optimum oscillates"),
              parameter("panning", &M::setPanning, "1.0", interval(0, false, 1, true),
                        "size kept while the optimum travels in one direction"),
              perVariable("window", &M::setWindow, "0.1", interval(0, false, 1, true),
                          "first size of the region of interest, in normalized units")},
             {73, 74},
             73,
             "maximumNumberOfIterations"});
        // The braced entry stops before this flag, so it is set on the element just added. The
        // methods with this flag are arm, nlpql and mip, the ones the help of --starts names; a
        // change here needs one there.
        list.back().searchesLocally = true;
    }
    {
        using M = OptMethodNLPQL;
        // For four variables, forward differences cost four extra evaluations per gradient and
        // central differences eight. Value 2 of gradientMethod, gradients from the caller, exists
        // here but not for mip, whose range ends at 1.
        list.push_back(
            {"nlpql",
             "sequential quadratic programming",
             create<M, createOptMethodNLPQL>,
             {parameter("gradientMethod", &M::setGradientMethod, "0", interval(0, true, 2, true),
                        "0 forward differences, 1 central differences, 2 from the caller"),
              parameter("numberOfParallelCalculations", &M::setNumberOfParallelCalculations, "1",
                        atLeast(1), "points evaluated together in one line-search step"),
              parameter("accuracy", &M::setAccuracy, "1e-8", interval(0, true, 1, true),
                        "final accuracy of the optimality conditions"),
              parameter("maximumNumberOfLineSearches", &M::setMaximumNumberOfLineSearches, "10",
                        atLeast(1), "function evaluations per line search at most"),
              parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations, "10",
                        atLeast(1), "iterations at most"),
              perVariable("delta", &M::setDelta, "1e-6", interval(0, false, 0.5, true),
                          "finite-difference step, in normalized units")},
             {52, 53},
             53,
             "maximumNumberOfIterations"});
        // Must follow the push_back above and precede the next one, because back() refers to
        // whichever entry was added last.
        list.back().searchesLocally = true;
        list.back().oneRunAtATime = true;
    }
    {
        using M = OptMethodMIP;
        // Built as a named object because several fields, one of them a function, are filled in
        // after the braces. A relativeImprovement of 0.05 stops after a gain of 5 percent, while
        // the default of -1.0 turns that test off. There is no randomSeed, so the help of -s
        // counts mip among the methods that do not use the seed.
        MethodSpec mip{
            "mip",
            "mixed-integer sequential quadratic programming",
            create<M, createOptMethodMIP>,
            {parameter("relaxedStart", &M::setRelaxedStart, "true", any(),
                       "the first subproblem treats relaxable discrete variables as continuous"),
             parameter("quadraticModel", &M::setQuadraticModel, "false", any(),
                       "try the quadratic-model step before the neighbourhood search"),
             parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations, "10",
                       atLeast(1), "improvements of the first accepted point at most"),
             parameter("relativeImprovement", &M::setRelativeImprovement, "-1.0", any(),
                       "stop once the objective improved by this fraction (negative: off)"),
             parameter("nonRelaxableNeighbours", &M::setNonRelaxableNeighbours, "true", any(),
                       "the neighbourhood search moves only the non-relaxable discrete variables"),
             parameter("cacheSubproblems", &M::setCacheSubproblems, "true", any(),
                       "solved subproblems are remembered and not solved again"),
             parameter("tolerance", &M::setTolerance, "1e-6", above(0),
                       "accuracy of the SQP solver"),
             parameter("maximumNumberOfSqpIterations", &M::setMaximumNumberOfSqpIterations, "10",
                       above(0), "iterations of each continuous subproblem at most"),
             parameter("gradientMethod", &M::setGradientMethod, "0", interval(0, true, 1, true),
                       "0 forward differences, 1 central differences"),
             parameter("machinePrecision", &M::setMachinePrecision, "1e-8", above(0),
                       "base of the finite-difference step"),
             parameter("mixedDerivatives", &M::setMixedDerivatives, "false", any(),
                       "the quadratic model also gets mixed second differences")},
            {80},
            0,
            ""};
        // The other entries leave this flag at its default, so mip is the one method marked as
        // handling discrete variables.
        mip.handlesDiscrete = true;
        mip.searchesLocally = true;
        // Reaches a setter through the base pointer, with the same unchecked cast as the parameter
        // wrappers. The other entries do not fill this field, so a caller has to test it before
        // the call.
        mip.setWorkingDirectory = [](OptBaseMethod* method, const char* path) {
            return static_cast<M*>(method)->setWorkingDirectory(path);
        };
        // The list receives a copy, so changes to mip after this line would not reach the table.
        list.push_back(mip);
    }
    return list;
}

// "%g" keeps at most six significant digits and drops trailing zeros: 0.5 stays "0.5", 8.0 becomes
// "8" and 1e-6 becomes "1e-06". The longest such text is far shorter than the buffer.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// There is no default label, so a compiler can warn when a new ParameterType has no case; the
// final return covers values outside the enumeration.
const char* typeName(ParameterType type) {
    switch (type) {
        case ParameterType::Integer:
            return "integer";
        case ParameterType::Real:
            return "real";
        case ParameterType::Boolean:
            return "true or false";
        case ParameterType::PerVariableReal:
            return "real, per variable";
    }
    return "";
}

}  // namespace

// Compares names exactly, including case, and returns null when none matches. The pointer refers
// into this spec's own vector and is valid only as long as the spec is.
const ParameterSpec* MethodSpec::findParameter(const std::string& parameter) const {
    for (const ParameterSpec& p : parameters)
        if (p.name == parameter) return &p;
    return nullptr;
}

std::string ValidRange::describe() const {
    // Must come first: dependent() leaves both bounds infinite, so the test below would answer
    // "any" and lose the text.
    if (dependsOn != nullptr) return dependsOn;
    const bool hasLow = std::isfinite(low), hasHigh = std::isfinite(high);
    if (!hasLow && !hasHigh) return "any";
    if (!hasHigh) return (lowIncluded ? ">= " : "> ") + number(low);
    if (!hasLow) return (highIncluded ? "<= " : "< ") + number(high);
    // Both bounds are finite here: 0.5 included and 1 excluded give ">= 0.5 and < 1".
    return (lowIncluded ? ">= " : "> ") + number(low) + " and " + (highIncluded ? "<= " : "< ") +
           number(high);
}

// Each parameter takes two lines, the first holding the facts and the second the meaning, as in
// "accuracy (real, default 1e-8, valid >= 0 and <= 1)" followed by its explanation.
std::string describeMethod(const MethodSpec& method) {
    std::string text = method.name + ": " + method.description + "\n";
    for (const ParameterSpec& p : method.parameters)
        text += "  " + p.name + " (" + typeName(p.type) + ", default " + p.defaultValue +
                ", valid " + p.range.describe() + ")\n      " + p.meaning + "\n";
    return text;
}

// The answer depends on the status alone: no field of the spec is consulted, so it is the same for
// each method.
bool MethodSpec::isRegularEnd(int status) const { return varnoStatusIsRegularEnd(status) != 0; }

// The static local is built in the first call, once even if threads call at the same time. Since
// it is const, references and pointers to its elements stay usable for the rest of the run.
const std::vector<MethodSpec>& methods() {
    static const std::vector<MethodSpec> list = buildMethods();
    return list;
}

// An unknown name gives null, and so does an empty one, as no entry has an empty name.
const MethodSpec* findMethod(const std::string& name) {
    for (const MethodSpec& method : methods())
        if (method.name == name) return &method;
    return nullptr;
}

}  // namespace varno::cli
