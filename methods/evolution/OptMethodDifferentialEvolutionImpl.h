#ifndef VARNO_METHODS_EVOLUTION_OPT_METHOD_DIFFERENTIAL_EVOLUTION_IMPL_H
#define VARNO_METHODS_EVOLUTION_OPT_METHOD_DIFFERENTIAL_EVOLUTION_IMPL_H

#include "framework/Logging.h"
#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/Rand48.h"
#include "framework/parameter_rules.h"
#include "methods/evolution/OptMethodDifferentialEvolution.h"

// Differential evolution over the normalized cube. The population and the trials are NP rows
// of n coordinates; the trial of member i is the best design so far plus F times the
// difference of two other members, crossed with member i coordinate by coordinate.
class OptMethodDifferentialEvolutionImpl : public OptMethodDifferentialEvolution,
                                           public OptBaseMethodImpl {
   public:
    OptMethodDifferentialEvolutionImpl(OptMethodCaller* caller, OptOptimizationProblem* problem);
    ~OptMethodDifferentialEvolutionImpl() override;
    OptMethodDifferentialEvolutionImpl(const OptMethodDifferentialEvolutionImpl&) = delete;
    OptMethodDifferentialEvolutionImpl& operator=(const OptMethodDifferentialEvolutionImpl&) =
        delete;

    void setLogFile(FILE* file) override { logging.setFile(file); }
    int setTimeLimit(const int& limit) override;
    int check() override;
    int run() override;
    int getNumberOfIterations() override { return iteration; }
    int getNumberOfEvaluations() override { return numberOfEvaluations; }
    // Null before the first run that passed its check.
    OptMethodBatch* getResult() override;

    int setRandomSeed(const int& seed) override;
    int setPopulationSize(const int& size) override;
    int setWeightingFactor(const double& factor) override;
    int setCrossoverProbability(const double& probability) override;
    int setStoppingStepwidth(const double& stepwidth) override;
    int setMaximumNumberOfIterations(const int& iterations) override;
    int setIncludeStartDesign(const bool& include) override;

    void designEvaluated(const int& design,
                         const double& objective,
                         const double& violation) override;
    void newBestDesign(const int& design) override;

   private:
    using Rule = varno::ParameterRule<OptMethodDifferentialEvolutionImpl>;
    // Indices into kRules, which lists the validated parameters in check order.
    enum RuleIndex {
        kPopulationSizeRule,
        kWeightingFactorRule,
        kCrossoverProbabilityRule,
        kStoppingStepwidthRule,
        kMaximumIterationsRule,
        kNumberOfRules
    };
    static const Rule kRules[kNumberOfRules];

    int validate(RuleIndex rule) const { return varno::applyRule(kRules[rule], *this, logging); }
    void releaseRunState();
    // The run itself; run() guards it against allocation failures.
    int evolve();
    // What a build draws before its crossover: the two difference members and the coordinate
    // the crossover starts at.
    struct BuildStart {
        int r1;
        int r2;
        int first;
    };
    // Draws the start of a build of trial i from `generator`.
    BuildStart drawBuildStart(Rand48& generator, int i) const;
    // Draws the start of the build of trial i at which `upcoming` stands, asks for the first
    // lines of its two difference members' rows from the start coordinate and moves
    // `upcoming` on to the start of the build after it.
    void prefetchUpcomingBuild(Rand48& upcoming, int i) const;
    // Builds trial i into trials[i], which holds a copy of member i, from one round of draws;
    // true when it lies in [-1, 1]^n. A failed build leaves the copy of the member restored;
    // only the last build (`lastBuild`) is completed and kept when it falls outside.
    bool buildTrial(int i, bool lastBuild);
    // Copies `count` coordinates of the member into the trial from coordinate `first` on,
    // wrapping around at n.
    void restoreVisited(double* trial, const double* member, int first, int count) const;
    // Builds trial i, rebuilding it while it leaves the cube, at most NP times; the last build
    // is clamped into the cube.
    void makeTrial(int i);
    // Mean absolute coordinate difference between the trials and their members.
    double meanStep() const;
    bool evaluate(double* const* rows);

    Logging logging;

    int randomSeed;
    int populationSize;           // NP
    double weightingFactor;       // F
    double crossoverProbability;  // CR
    double stoppingStepwidth;
    int maximumNumberOfIterations;  // the initial population is iteration 1
    bool includeStartDesign;

    OptMethodBatchImpl* batch;  // owned; created on the first run, kept across runs
    Rand48* random;             // owned; re-created at every run
    int numberOfVariables;      // n
    // Run state, sized at the start of a run for the NP of that run. The run works with
    // `rows` throughout: a population size set while it runs (from inside the callback) is
    // stored for the next run and never indexes past these arrays.
    int rows;                 // NP of the current run's arrays
    double** population;      // NP rows of n coordinates
    double** trials;          // NP rows of n coordinates
    double* bestDesign;       // n coordinates
    double* objectiveValues;  // per member
    double* violationValues;  // per member
    // The map of the n draws of one build's crossover, which every build consumes.
    Rand48::Jump crossoverSkip;
    int iteration;
    int numberOfEvaluations;  // designs handed to the caller in this run
};

#endif
