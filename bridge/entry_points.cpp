// The two entry points the host kernel calls: differential evolution and self-adaptive
// evolution on a problem of bounded reals and host-procedure constraints.

#include "bridge/bridge_run.h"
#include "bridge/host_callers.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"

#define VARNO_BRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Both entry points run with a fixed seed: the same arguments give the same result.
constexpr int kRandomSeed = 55;
constexpr double kWeightingFactor = 0.5;
constexpr double kCrossoverProbability = 0.85;
constexpr double kAverageStoppingStepwidth = 0.0001;
constexpr bool kIncludeStartDesign = false;

// The setters' statuses are left to the check, which reports the first invalid value.
OptBaseMethod* setUpDifferentialEvolution(OptMethodCaller* caller,
                                          OptOptimizationProblem* problem,
                                          const varno::HostSettings& s) {
    OptMethodDifferentialEvolution* method = createOptMethodDifferentialEvolution(caller, problem);
    if (!method) return nullptr;
    method->setRandomSeed(kRandomSeed);
    method->setPopulationSize(s.populationSize);
    method->setWeightingFactor(kWeightingFactor);
    method->setCrossoverProbability(kCrossoverProbability);
    method->setStoppingStepwidth(s.stoppingStepwidth);
    method->setMaximumNumberOfIterations(s.maximumNumberOfIterations);
    method->setIncludeStartDesign(kIncludeStartDesign);
    method->setTimeLimit(s.timeLimit);
    return method;
}

OptBaseMethod* setUpSelfAdaptiveEvolution(OptMethodCaller* caller,
                                          OptOptimizationProblem* problem,
                                          const varno::HostSettings& s) {
    OptMethodSelfAdaptiveEvolution* method = createOptMethodSelfAdaptiveEvolution(caller, problem);
    if (!method) return nullptr;
    method->setRandomSeed(kRandomSeed);
    method->setPopulationSize(s.populationSize);
    method->setAverageStoppingStepwidth(kAverageStoppingStepwidth);
    method->setMaximumNumberOfIterations(s.maximumNumberOfIterations);
    method->setIncludeStartDesign(kIncludeStartDesign);
    method->setTimeLimit(s.timeLimit);
    return method;
}

const varno::EntryPoint kOneExperiment{oneExperimentState, oneExperimentCalls,
                                       setUpDifferentialEvolution, true};
const varno::EntryPoint kEgo{egoState, egoCalls, setUpSelfAdaptiveEvolution, false};

}  // namespace

// Differential evolution on the host's problem.
VARNO_BRIDGE_EXPORT void* hw_oneExperimentWrap(void* kernel, void* args) {
    Test1 ordinary;
    Test1_evalhf hardwareFloat;
    return varno::runEntryPoint(kernel, args, kOneExperiment, ordinary, hardwareFloat);
}

// Self-adaptive evolution on the host's problem.
VARNO_BRIDGE_EXPORT void* hw_EGOWrap(void* kernel, void* args) {
    Test2 ordinary;
    Test2_evalhf hardwareFloat;
    return varno::runEntryPoint(kernel, args, kEgo, ordinary, hardwareFloat);
}
