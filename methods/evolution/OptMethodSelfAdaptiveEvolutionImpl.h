#ifndef VARNO_METHODS_EVOLUTION_OPT_METHOD_SELF_ADAPTIVE_EVOLUTION_IMPL_H
#define VARNO_METHODS_EVOLUTION_OPT_METHOD_SELF_ADAPTIVE_EVOLUTION_IMPL_H

#include <cstdint>

#include "framework/Logging.h"
#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/Rand48.h"
#include "framework/parameter_rules.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolution.h"
#include "methods/evolution/partial_selection.h"

// The self-adaptive evolution strategy over the normalized cube. Its individuals live in
// lambda + mu rows: after a selection rows 0 .. mu-1 are the parents, best first, and the
// offspring of a generation are built into rows mu .. mu+lambda-1 and evaluated there.
class OptMethodSelfAdaptiveEvolutionImpl : public OptMethodSelfAdaptiveEvolution,
                                           public OptBaseMethodImpl {
   public:
    OptMethodSelfAdaptiveEvolutionImpl(OptMethodCaller* caller, OptOptimizationProblem* problem);
    ~OptMethodSelfAdaptiveEvolutionImpl() override;
    OptMethodSelfAdaptiveEvolutionImpl(const OptMethodSelfAdaptiveEvolutionImpl&) = delete;
    OptMethodSelfAdaptiveEvolutionImpl& operator=(const OptMethodSelfAdaptiveEvolutionImpl&) =
        delete;

    void setLogFile(FILE* file) override { logging.setFile(file); }
    int setTimeLimit(const int& limit) override;
    int check() override;
    int run() override;
    int getNumberOfIterations() override { return iteration; }
    // The size of the latest batch: lambda once one was evaluated; not a running total.
    int getNumberOfEvaluations() override { return lastBatchSize; }
    // Null before the first run that passed its check.
    OptMethodBatch* getResult() override;

    int setRandomSeed(const int& seed) override;
    int setPopulationSize(const int& size) override;
    int setNumberOfParents(const int& parents) override;
    int setSexuality(const int& sexuality) override;
    int setStrategy(const int& strategy) override;
    int setInitialStepwidth(const double& stepwidth) override;
    int setAverageStoppingStepwidth(const double& stepwidth) override;
    int setStepwidthMutationFactor(const double& factor) override;
    int setMaximumNumberOfIterations(const int& iterations) override;
    int setIncludeStartDesign(const bool& include) override;

    void designEvaluated(const int& design,
                         const double& objective,
                         const double& violation) override;
    void newBestDesign(const int& design) override;

    // How many times one offspring is built before its last build is clamped into the cube
    // (see kMaximumOffspringBuilds). Not part of the public interface; tests lower it.
    void setOffspringBuildLimit(int limit) { offspringBuildLimit = limit; }
    // Whether offspring are built with the AVX-512 kernels where the processor has them (the
    // default); tests turn them off to compare both paths.
    void setWideKernels(bool use);

   private:
    using Rule = varno::ParameterRule<OptMethodSelfAdaptiveEvolutionImpl>;
    // Indices into kRules, which lists the validated parameters in check order.
    enum RuleIndex {
        kPopulationSizeRule,
        kNumberOfParentsRule,
        kSexualityRule,
        kStrategyRule,
        kInitialStepwidthRule,
        kStoppingStepwidthRule,
        kMutationFactorRule,
        kMaximumIterationsRule,
        kNumberOfRules
    };
    static const Rule kRules[kNumberOfRules];

    int validate(RuleIndex rule) const { return varno::applyRule(kRules[rule], *this, logging); }
    void releaseRunState();
    // The run itself; run() guards it against allocation failures.
    int evolve();
    // Row a beats row b under the feasibility order; ties do not. (The selection compares rows
    // by keys of this order; this is the scan for rows with a NaN.)
    bool rowIsBetter(int a, int b) const {
        return isBetter(objectiveValues[a], violationValues[a], objectiveValues[b],
                        violationValues[b]);
    }
    // Moves the mu best of rows 0 .. count-1 to the front, best first.
    void select(int count);
    // Fills selectionOrder for select: the first mu entries name the mu best rows, best first.
    void orderBest(int count);
    // The comma strategy's hand-over: the offspring rows mu .. mu+lambda-1 become rows
    // 0 .. lambda-1.
    void promoteOffspring();
    // Copies the parents in rows 0 .. mu-1 into parentColumns.
    void gatherParentColumns();
    // A build of an offspring made ready ahead of its turn: where its draws start, its parents,
    // its step factor, the parent each coordinate takes and the sum of its parents' step
    // widths. None of that depends on the row it is built for (only the step width's factor
    // alpha does), so it is known while the build before it is still being made.
    struct PreparedBuild {
        std::uint64_t start;           // the state before its first draw
        std::uint64_t directionStart;  // the state after its step factor's tries
        std::uint64_t pickState;       // the state before its next recombination draw
        double factor;                 // the random factor of its step width
        double parentSum;              // its parents' step widths, summed in order so far
        int picked;                    // coordinates whose parent is known
        int summed;                    // parents in parentSum
        int* parentIndices;            // rho: its parents' rows
        int* picks;                    // n: the parent row each coordinate takes
    };
    // Draws a build's parents and its step factor from `start`; nothing picked or summed yet.
    void beginBuild(PreparedBuild& b, std::uint64_t start);
    // Continues a build's recombination draws up to coordinate `end` (and asks for the parents'
    // values they pick), or its sum up to parent `end`.
    void pickParents(PreparedBuild& b, int end);
    void sumParents(PreparedBuild& b, int end);
    // Builds offspring rows mu .. mu+lambda-1 from the parents in rows 0 .. mu-1 (read from
    // parentColumns): all but the last in a pipeline of two builds, the next one prepared while
    // one is made, the last by buildOffspring.
    void buildOffspringRows();
    // Builds offspring row k by itself, from the generator's current state.
    void buildOffspring(int k);
    // A positive factor with density proportional to y^2 exp(-y^2), drawn by rejection from
    // the generator's sequence after state x; x becomes the state after the last draw taken.
    static double drawStepFactor(std::uint64_t& x);
    bool evaluateOffspringBlock();

    Logging logging;

    bool includeStartDesign;
    OptMethodBatchImpl* batch;  // owned; created on the first run, kept across runs
    Rand48* random;             // owned; re-created at every run
    double* bestDesign;         // n coordinates
    int iteration;
    int numberOfVariables;  // n
    int randomSeed;
    int populationSize;             // lambda: initial population and offspring per generation
    int maximumNumberOfIterations;  // the initial population is iteration 1
    int numberOfParents;            // mu
    int sexuality;                  // rho: parents taking part in one offspring
    int strategy;                   // 0 comma, 1 plus
    double initialStepwidth;        // sigma0
    double averageStoppingStepwidth;
    double stepwidthMutationFactor;  // alpha
    // Run state, sized at the start of a run. The run reads lambda, mu and rho from
    // `runSizes` throughout: a size set while it runs (from inside the callback) is stored for
    // the next run and never indexes past these arrays.
    struct RunSizes {
        int lambda;  // offspring per generation
        int mu;      // parents
        int rho;     // parents per offspring
    } runSizes;
    double** designs;         // numberOfRows rows of n coordinates; rows are swapped by pointer
    double* objectiveValues;  // per row
    double* violationValues;  // per row
    double* stepwidths;       // per row
    int lastBatchSize;
    int evaluationOffset;                        // first row of the block the current batch holds
    int numberOfRows;                            // lambda + mu
    int* selectionOrder;                         // numberOfRows
    int* selectionPositions;                     // numberOfRows, scratch of varno::selectByKeys
    double* selectionScratch;                    // numberOfRows
    varno::KeyedCandidate* selectionKeys;        // numberOfRows: the rows' places in the order
    varno::KeyedCandidate* selectionKeyScratch;  // numberOfRows, scratch of varno::selectByKeys
    double** rowScratch;                         // numberOfRows row pointers, for reordering rows
    int* parentIndices;                          // rho
    // The parents' coordinates by variable: parentColumns[j * mu + p] is coordinate j of
    // parent row p. Recombination takes every coordinate from a random parent; read from the
    // rows, each would be a cache miss once the parents outgrow the cache (n = 1000: 8 MB).
    double* parentColumns;
    double* drawBuffer;  // rho: the draws of the parents of one offspring
    // n: where an offspring is built when the generation's offspring are written past the
    // caches (streamOffspring, for large generations).
    double* offspringScratch;
    bool streamOffspring;
    bool prefetchParents;  // the parents' columns outgrow the cache
    bool wideKernels;      // build with the AVX-512 kernels (only where the processor has them)
    PreparedBuild prepared[2];
    // Fixed for a run: sqrt(n), and the maps of the draws of one offspring's parents (rho
    // steps) and of its direction or its recombination (n steps each).
    double rootN;
    Rand48::Jump parentsJump;
    Rand48::Jump variablesJump;
    int offspringBuildLimit;
};

#endif
