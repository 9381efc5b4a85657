#ifndef VARNO_METHODS_ANNEALING_OPT_METHOD_SIMULATED_ANNEALING_IMPL_H
#define VARNO_METHODS_ANNEALING_OPT_METHOD_SIMULATED_ANNEALING_IMPL_H

#include "base/varno_status.h"
#include "framework/Logging.h"
#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/Rand48.h"
#include "framework/parameter_rules.h"
#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "methods/annealing/metropolis_acceptance.h"

// Final, so that its evaluation path calls the hooks directly (see evaluateTrial).
class OptMethodSimulatedAnnealingImpl final : public OptMethodSimulatedAnnealing,
                                              public OptBaseMethodImpl {
   public:
    OptMethodSimulatedAnnealingImpl(OptMethodCaller* caller, OptOptimizationProblem* problem);
    ~OptMethodSimulatedAnnealingImpl() override;
    OptMethodSimulatedAnnealingImpl(const OptMethodSimulatedAnnealingImpl&) = delete;
    OptMethodSimulatedAnnealingImpl& operator=(const OptMethodSimulatedAnnealingImpl&) = delete;

    void setLogFile(FILE* file) override { logging.setFile(file); }
    int setTimeLimit(const int& limit) override;
    int check() override;
    int run() override;
    // Before the first run both counters are 0 and getResult() is null.
    int getNumberOfIterations() override { return iteration; }
    int getNumberOfEvaluations() override { return numberOfEvaluations; }
    OptMethodBatch* getResult() override;

    int setRandomSeed(const int& seed) override;
    int setInitialTemperature(const double& value) override;
    int setAnnealingFactor(const double& value) override;
    int setStepwidthAdjustmentFactor(const double& value) override;
    int setNumberOfCycles(const int& value) override;
    int setNumberOfIterationsAtConstantTemperature(const int& value) override;
    int setAverageStoppingStepwidth(const double& value) override;
    int setMaximumOfEvaluations(const int& value) override;

    // The Metropolis acceptance of one evaluated trial (the only design of the batch). Inline,
    // handing the values on: the evaluation path calls it directly (see evaluateTrial).
    void designEvaluated(const int&, const double& objective, const double& violation) override {
        judgeTrial(objective, violation);
    }
    // The method keeps its own best design (see designEvaluated).
    void newBestDesign(const int&) override {}

    // The stored temperature: the initial one before a run, the last one used after it.
    double getTemperature() const { return temperature; }

   private:
    // The validated parameters, in the order check() tests them; the setters read the same
    // table.
    enum Rule {
        kRuleInitialTemperature,
        kRuleAnnealingFactor,
        kRuleStepwidthAdjustmentFactor,
        kRuleNumberOfCycles,
        kRuleIterationsAtConstantTemperature,
        kRuleAverageStoppingStepwidth,
        kRuleMaximumOfEvaluations,
        kNumberOfRules
    };
    static const varno::ParameterRule<OptMethodSimulatedAnnealingImpl> kRules[kNumberOfRules];

    int validate(Rule rule) const;
    void releaseRun();
    // The run itself; run() guards it against allocation failures.
    int anneal();
    // Puts trialDesign into the batch, evaluates and processes it; true on a stop request.
    bool evaluateTrial();
    // designEvaluated: accepts or rejects the trial.
    void judgeTrial(double objective, double violation);
    // Makes design 0 of the batch hold trialDesign: only the coordinates listed as stale are
    // mapped again, unless the whole design has to be (see batchHoldsTrial).
    void storeTrial();
    void markStale(int j) { staleCoordinates[staleCount++] = j; }
    // currentDesign[j] moved away from bestDesign[j]; listed once until the two agree again.
    void markDiverged(int j);
    // The walk reached a new best design: bestDesign takes the diverged coordinates.
    void catchUpBest();
    // Moves activeVariable on and runs the step-width adjustment and the end of a temperature
    // level when their counts are complete. Returns true when the run has converged.
    bool advanceSchedule();
    // The step-width adjustment after `sweeps` sweeps (NS, or more when NS was lowered from the
    // callback meanwhile).
    void adjustStepwidths(int sweeps);
    // Returns true when the run has converged.
    bool endTemperatureLevel();
    // A copy of currentDesign with the active variable moved by a draw inside [-1, 1].
    void buildTrial();

    Logging logging;

    int randomSeed;
    double temperature;
    double annealingFactor;
    double stepwidthAdjustmentFactor;
    int numberOfCycles;                           // NS
    int numberOfIterationsAtConstantTemperature;  // NT
    double averageStoppingStepwidth;              // epsilon
    int maximumOfEvaluations;

    OptMethodBatchImpl* batch;  // owned; one design, kept across runs
    Rand48* random;             // owned; re-created at every run
    int numberOfVariables;      // n
    int iteration;              // temperature level, from 1
    int numberOfEvaluations;

    // Run arrays of n entries, in [-1, 1] per coordinate.
    double* currentDesign;
    double* trialDesign;
    double* bestDesign;
    double* stepwidths;
    int* acceptedCounts;  // accepted moves per variable since the last adjustment
    // A move changes one coordinate, so the run keeps the designs in step coordinate by
    // coordinate instead of copying or mapping all n per evaluation:
    // - trialDesign equals currentDesign except at activeVariable while a trial is pending;
    // - divergedCoordinates lists (once, flagged in isDiverged) the coordinates where
    //   currentDesign differs from bestDesign: a new best or a restart copies only those;
    // - design 0 of the batch holds the mapped trialDesign except at the staleCoordinates
    //   (at most n + 2 entries, repeats allowed), unless batchHoldsTrial is false, when it is
    //   mapped whole: at the start, after getResult wrote the best design into it, and when the
    //   problem's variables changed (their mapping did, and string columns were cleared).
    int* divergedCoordinates;
    unsigned char* isDiverged;
    int divergedCount;
    int* staleCoordinates;
    int staleCount;
    bool batchHoldsTrial;
    unsigned mappedVariablesRevision;  // the problem's variable revision at the last full map
    static constexpr int kHistoryLength = 4;
    double recentObjectives[kHistoryLength];  // current objective at level ends, newest first

    // The Metropolis test of the pending trial, prepared while the caller evaluates it.
    varno::MetropolisAcceptance metropolis;
    double currentObjective;
    double currentViolation;
    double bestDesignObjective;
    double bestDesignViolation;
    int levelCounter;    // adjustments done at the current temperature
    int cycleCounter;    // sweeps since the last adjustment
    int activeVariable;  // variable the current trial moves; -1 before the first trial
};

#endif
