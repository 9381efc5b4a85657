#include "varno/method_registry.h"

#include "framework/OptBaseMethod.h"
#include "framework/varno_status.h"
#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/arm/OptMethodARM.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "methods/mip/OptMethodMIP.h"
#include "methods/sqp/OptMethodNLPQL.h"

namespace varno::cli {

namespace {

// Wraps a setter of method class M taking one value of type T.
template <typename M, typename T>
ParameterSpec parameter(const char* name, int (M::*setter)(const T&)) {
    ParameterType type = ParameterType::Real;
    if (std::is_same<T, int>::value) type = ParameterType::Integer;
    if (std::is_same<T, bool>::value) type = ParameterType::Boolean;
    return {name, type, [setter](OptBaseMethod* method, int, double value) {
                const T converted = static_cast<T>(value);
                return (static_cast<M*>(method)->*setter)(converted);
            }};
}

// Wraps a per-variable setter (variable index, value).
template <typename M>
ParameterSpec perVariable(const char* name, int (M::*setter)(const int&, const double&)) {
    return {name, ParameterType::PerVariableReal,
            [setter](OptBaseMethod* method, int index, double value) {
                return (static_cast<M*>(method)->*setter)(index, value);
            }};
}

template <typename M, M* (*factory)(OptMethodCaller*, OptOptimizationProblem*)>
OptBaseMethod* create(OptMethodCaller* caller, OptOptimizationProblem* problem) {
    return factory(caller, problem);
}

std::vector<MethodSpec> buildMethods() {
    std::vector<MethodSpec> list;
    {
        using M = OptMethodDifferentialEvolution;
        list.push_back({"de", "differential evolution",
                        create<M, createOptMethodDifferentialEvolution>,
                        {parameter("randomSeed", &M::setRandomSeed),
                         parameter("populationSize", &M::setPopulationSize),
                         parameter("weightingFactor", &M::setWeightingFactor),
                         parameter("crossoverProbability", &M::setCrossoverProbability),
                         parameter("stoppingStepwidth", &M::setStoppingStepwidth),
                         parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations),
                         parameter("includeStartDesign", &M::setIncludeStartDesign)},
                        {23, 24}});
    }
    {
        using M = OptMethodSelfAdaptiveEvolution;
        list.push_back({"sevol", "self-adaptive evolution strategy",
                        create<M, createOptMethodSelfAdaptiveEvolution>,
                        {parameter("randomSeed", &M::setRandomSeed),
                         parameter("populationSize", &M::setPopulationSize),
                         parameter("numberOfParents", &M::setNumberOfParents),
                         parameter("sexuality", &M::setSexuality),
                         parameter("strategy", &M::setStrategy),
                         parameter("initialStepwidth", &M::setInitialStepwidth),
                         parameter("averageStoppingStepwidth", &M::setAverageStoppingStepwidth),
                         parameter("stepwidthMutationFactor", &M::setStepwidthMutationFactor),
                         parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations),
                         parameter("includeStartDesign", &M::setIncludeStartDesign)},
                        {33, 34}});
    }
    {
        using M = OptMethodSimulatedAnnealing;
        list.push_back(
            {"siman", "simulated annealing", create<M, createOptMethodSimulatedAnnealing>,
             {parameter("randomSeed", &M::setRandomSeed),
              parameter("initialTemperature", &M::setInitialTemperature),
              parameter("annealingFactor", &M::setAnnealingFactor),
              parameter("stepwidthAdjustmentFactor", &M::setStepwidthAdjustmentFactor),
              parameter("numberOfCycles", &M::setNumberOfCycles),
              parameter("numberOfIterationsAtConstantTemperature",
                        &M::setNumberOfIterationsAtConstantTemperature),
              parameter("averageStoppingStepwidth", &M::setAverageStoppingStepwidth),
              parameter("maximumOfEvaluations", &M::setMaximumOfEvaluations)},
             {41, 43}});
    }
    {
        using M = OptMethodARM;
        list.push_back(
            {"arm", "adaptive response surfaces", create<M, createOptMethodARM>,
             {parameter("randomSeed", &M::setRandomSeed),
              parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations),
              parameter("minimumImprovement", &M::setMinimumImprovement),
              parameter("numberOfIterationsForImprovementCheck",
                        &M::setNumberOfIterationsForImprovementCheck),
              parameter("batchSize", &M::setBatchSize), parameter("modelOrder", &M::setModelOrder),
              parameter("contraction", &M::setContraction),
              parameter("oscillation", &M::setOscillation), parameter("panning", &M::setPanning),
              perVariable("window", &M::setWindow)},
             {73, 74}});
    }
    {
        using M = OptMethodNLPQL;
        list.push_back(
            {"nlpql", "sequential quadratic programming", create<M, createOptMethodNLPQL>,
             {parameter("gradientMethod", &M::setGradientMethod),
              parameter("numberOfParallelCalculations", &M::setNumberOfParallelCalculations),
              parameter("accuracy", &M::setAccuracy),
              parameter("maximumNumberOfLineSearches", &M::setMaximumNumberOfLineSearches),
              parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations),
              perVariable("delta", &M::setDelta)},
             {52, 53}});
    }
    {
        using M = OptMethodMIP;
        MethodSpec mip{
            "mip", "mixed-integer sequential quadratic programming", create<M, createOptMethodMIP>,
            {parameter("relaxedStart", &M::setRelaxedStart),
             parameter("quadraticModel", &M::setQuadraticModel),
             parameter("maximumNumberOfIterations", &M::setMaximumNumberOfIterations),
             parameter("relativeImprovement", &M::setRelativeImprovement),
             parameter("nonRelaxableNeighbours", &M::setNonRelaxableNeighbours),
             parameter("cacheSubproblems", &M::setCacheSubproblems),
             parameter("tolerance", &M::setTolerance),
             parameter("maximumNumberOfSqpIterations", &M::setMaximumNumberOfSqpIterations),
             parameter("gradientMethod", &M::setGradientMethod),
             parameter("machinePrecision", &M::setMachinePrecision),
             parameter("mixedDerivatives", &M::setMixedDerivatives)},
            {80}};
        mip.handlesDiscrete = true;
        mip.setWorkingDirectory = [](OptBaseMethod* method, const char* path) {
            return static_cast<M*>(method)->setWorkingDirectory(path);
        };
        list.push_back(mip);
    }
    return list;
}

}  // namespace

const ParameterSpec* MethodSpec::findParameter(const std::string& parameter) const {
    for (const ParameterSpec& p : parameters)
        if (p.name == parameter) return &p;
    return nullptr;
}

bool MethodSpec::isRegularEnd(int status) const { return varnoStatusIsRegularEnd(status) != 0; }

const std::vector<MethodSpec>& methods() {
    static const std::vector<MethodSpec> list = buildMethods();
    return list;
}

const MethodSpec* findMethod(const std::string& name) {
    for (const MethodSpec& method : methods())
        if (method.name == name) return &method;
    return nullptr;
}

}  // namespace varno::cli
