#include "methods/evolution/OptMethodSelfAdaptiveEvolutionImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/array_utils.h"
#include "framework/latin_hypercube.h"
#include "framework/status_codes.h"
#include "methods/evolution/evolution_status_codes.h"
#include "methods/evolution/partial_selection.h"
#include "methods/evolution/population_evaluation.h"

namespace {

// Defaults of the parameters: 5 offspring per variable and one parent per variable, never
// fewer than the two individuals that recombination needs; every parent takes part in each
// offspring.
constexpr int kDefaultRandomSeed = 0;  // take the seed from the clock
constexpr int kOffspringPerVariable = 5;
constexpr int kMinimumPopulationSize = 2;
constexpr int kMinimumParents = 2;
constexpr int kMinimumSexuality = 2;
constexpr int kCommaStrategy = 0;  // the offspring alone compete
constexpr int kPlusStrategy = 1;   // parents compete with their offspring
constexpr double kDefaultInitialStepwidth = 0.5;
constexpr double kDefaultStoppingStepwidth = 0.01;
constexpr double kDefaultMutationFactor = 1.3;
constexpr int kDefaultMaximumIterations = 30;
constexpr bool kDefaultIncludeStartDesign = true;

// The first generation whose selection sees the previous generation's offspring; generation
// 2 selects among the initial population.
constexpr int kFirstOffspringGeneration = 3;

// The acceptance constant of the step-factor rejection sampler: with x uniform and y = -ln x,
// y is accepted when u x <= c y^2 exp(-y^2), so that accepted factors have the density
// proportional to y^2 exp(-y^2); c keeps the bound below the proposal density e^-y.
constexpr double kStepFactorAcceptance = 0.867983974689;
// Above c max(y^2 exp(-y^2)) = c / e = 0.319315..., the largest value the acceptance bound can
// take; the margin is far beyond the few roundings of its computation.
constexpr double kStepFactorBoundMaximum = 0.3194;
// A random step width is multiplied by the mutation factor when a draw is below one half.
constexpr double kHalf = 0.5;

// An offspring that leaves the cube is built again from new parents, step width and
// direction. Rebuilding alone has no bound: when the parents sit on the boundary of a
// high-dimensional cube (an optimum in a corner) every build may fall outside with
// probability near 1 and the run would never end. After this many builds of one offspring
// its last build is clamped into the cube instead. A run only gets there after some 10^7
// (n + rho + 3) random draws for a single offspring, that is seconds of pure rebuilding per
// offspring; any run that finishes in reasonable time never reaches it.
constexpr int kMaximumOffspringBuilds = 10000000;

// Recombination draws are taken in blocks of this many: large enough for the block draws to
// pay, small enough that a build failing early wastes few of them.
constexpr int kRecombinationBlock = 32;

int variableCount(OptOptimizationProblemImpl* problem) {
    return problem == nullptr ? 0 : problem->getNumberOfVariables();
}

int atLeast(int value, int minimum) { return value < minimum ? minimum : value; }

}  // namespace

const OptMethodSelfAdaptiveEvolutionImpl::Rule
    OptMethodSelfAdaptiveEvolutionImpl::kRules[kNumberOfRules] = {
        {kStatusSaInvalidPopulationSize,
         [](const OptMethodSelfAdaptiveEvolutionImpl& m) {
             return m.populationSize >= kMinimumPopulationSize;
         }},
        {kStatusSaInvalidNumberOfParents,
         [](const OptMethodSelfAdaptiveEvolutionImpl& m) {
             return m.numberOfParents >= kMinimumParents && m.numberOfParents <= m.populationSize;
         }},
        {kStatusSaInvalidSexuality,
         [](const OptMethodSelfAdaptiveEvolutionImpl& m) {
             return m.sexuality >= kMinimumSexuality && m.sexuality <= m.numberOfParents;
         }},
        {kStatusSaInvalidStrategy,
         [](const OptMethodSelfAdaptiveEvolutionImpl& m) {
             return m.strategy == kCommaStrategy || m.strategy == kPlusStrategy;
         }},
        {kStatusSaInvalidInitialStepwidth,
         [](const OptMethodSelfAdaptiveEvolutionImpl& m) {
             return m.initialStepwidth > 0.0 && m.initialStepwidth <= 1.0;
         }},
        {kStatusSaInvalidStoppingStepwidth,
         [](const OptMethodSelfAdaptiveEvolutionImpl& m) {
             return m.averageStoppingStepwidth > 0.0;
         }},
        {kStatusSaInvalidMutationFactor,
         [](const OptMethodSelfAdaptiveEvolutionImpl& m) {
             return m.stepwidthMutationFactor > 1.0;
         }},
        {kStatusSaInvalidMaximumIterations,
         [](const OptMethodSelfAdaptiveEvolutionImpl& m) {
             return m.maximumNumberOfIterations >= 1;
         }},
};

OptMethodSelfAdaptiveEvolutionImpl::OptMethodSelfAdaptiveEvolutionImpl(
    OptMethodCaller* caller, OptOptimizationProblem* problem)
    : OptBaseMethodImpl(caller, problem),
      logging("SEVOL"),
      includeStartDesign(kDefaultIncludeStartDesign),
      batch(nullptr),
      random(nullptr),
      bestDesign(nullptr),
      iteration(0),
      numberOfVariables(variableCount(this->problem)),
      randomSeed(kDefaultRandomSeed),
      populationSize(atLeast(kOffspringPerVariable * numberOfVariables, kMinimumPopulationSize)),
      maximumNumberOfIterations(kDefaultMaximumIterations),
      numberOfParents(atLeast(numberOfVariables, kMinimumParents)),
      sexuality(numberOfParents),
      strategy(kCommaStrategy),
      initialStepwidth(kDefaultInitialStepwidth),
      averageStoppingStepwidth(kDefaultStoppingStepwidth),
      stepwidthMutationFactor(kDefaultMutationFactor),
      runSizes{0, 0, 0},
      designs(nullptr),
      objectiveValues(nullptr),
      violationValues(nullptr),
      stepwidths(nullptr),
      lastBatchSize(0),
      evaluationOffset(0),
      numberOfRows(0),
      selectionOrder(nullptr),
      selectionPositions(nullptr),
      selectionHeap(nullptr),
      selectionHeapSlots(nullptr),
      selectionScratch(nullptr),
      rowScratch(nullptr),
      direction(nullptr),
      parentIndices(nullptr),
      parentColumns(nullptr),
      drawBuffer(nullptr),
      offspringBuildLimit(kMaximumOffspringBuilds) {}

OptMethodSelfAdaptiveEvolutionImpl::~OptMethodSelfAdaptiveEvolutionImpl() {
    releaseRunState();
    delete batch;
}

void OptMethodSelfAdaptiveEvolutionImpl::releaseRunState() {
    delete random;
    random = nullptr;
    varno::freeRows(designs, numberOfRows);
    varno::freeArray(bestDesign);
    varno::freeArray(objectiveValues);
    varno::freeArray(violationValues);
    varno::freeArray(stepwidths);
    varno::freeArray(selectionOrder);
    varno::freeArray(selectionPositions);
    varno::freeArray(selectionHeap);
    varno::freeArray(selectionHeapSlots);
    varno::freeArray(selectionScratch);
    varno::freeArray(rowScratch);
    varno::freeArray(direction);
    varno::freeArray(parentIndices);
    varno::freeArray(drawBuffer);
    varno::freeArray(parentColumns);
    numberOfRows = 0;
}

int OptMethodSelfAdaptiveEvolutionImpl::setTimeLimit(const int& limit) {
    timeLimit = limit;
    return 0;
}

int OptMethodSelfAdaptiveEvolutionImpl::setRandomSeed(const int& seed) {
    randomSeed = seed;
    return 0;
}

int OptMethodSelfAdaptiveEvolutionImpl::setPopulationSize(const int& size) {
    return setParameter(populationSize, size, [&] { return validate(kPopulationSizeRule); });
}

int OptMethodSelfAdaptiveEvolutionImpl::setNumberOfParents(const int& parents) {
    return setParameter(numberOfParents, parents, [&] { return validate(kNumberOfParentsRule); });
}

int OptMethodSelfAdaptiveEvolutionImpl::setSexuality(const int& value) {
    return setParameter(sexuality, value, [&] { return validate(kSexualityRule); });
}

int OptMethodSelfAdaptiveEvolutionImpl::setStrategy(const int& value) {
    return setParameter(strategy, value, [&] { return validate(kStrategyRule); });
}

int OptMethodSelfAdaptiveEvolutionImpl::setInitialStepwidth(const double& stepwidth) {
    return setParameter(initialStepwidth, stepwidth,
                        [&] { return validate(kInitialStepwidthRule); });
}

int OptMethodSelfAdaptiveEvolutionImpl::setAverageStoppingStepwidth(const double& stepwidth) {
    return setParameter(averageStoppingStepwidth, stepwidth,
                        [&] { return validate(kStoppingStepwidthRule); });
}

int OptMethodSelfAdaptiveEvolutionImpl::setStepwidthMutationFactor(const double& factor) {
    return setParameter(stepwidthMutationFactor, factor,
                        [&] { return validate(kMutationFactorRule); });
}

int OptMethodSelfAdaptiveEvolutionImpl::setMaximumNumberOfIterations(const int& iterations) {
    return setParameter(maximumNumberOfIterations, iterations,
                        [&] { return validate(kMaximumIterationsRule); });
}

int OptMethodSelfAdaptiveEvolutionImpl::setIncludeStartDesign(const bool& include) {
    includeStartDesign = include;
    return 0;
}

int OptMethodSelfAdaptiveEvolutionImpl::check() {
    if (int status = checkCallerAndProblem(logging)) return status;
    const int problemStatus = problem->checkProblem();
    if (problemStatus != 0) return problemStatus;
    return varno::applyRules(kRules, *this, logging);
}

OptMethodBatch* OptMethodSelfAdaptiveEvolutionImpl::getResult() {
    if (batch == nullptr || bestDesign == nullptr) return nullptr;
    return batch->holdSingleDesign(bestDesign);
}

bool OptMethodSelfAdaptiveEvolutionImpl::evaluateOffspringBlock() {
    logging.log("Starting iteration %d", iteration);
    lastBatchSize = runSizes.lambda;
    return varno::evaluateRows(*this, *batch, designs + evaluationOffset, runSizes.lambda);
}

int OptMethodSelfAdaptiveEvolutionImpl::run() {
    return guardRun(
        logging, [this] { return evolve(); }, [this] { releaseRunState(); });
}

int OptMethodSelfAdaptiveEvolutionImpl::evolve() {
    const int status = check();
    if (status != 0) return status;
    startClock();
    releaseRunState();
    const int n = numberOfVariables;
    runSizes = {populationSize, numberOfParents, sexuality};
    const int lambda = runSizes.lambda;
    const int mu = runSizes.mu;
    if (batch == nullptr)
        batch = new OptMethodBatchImpl(this, n, problem->getNumberOfConstraints() + 1);

    // Both sizes may be near the int range: their sum is taken in 64 bits.
    numberOfRows = varno::addressableCount(std::int64_t(lambda) + mu);
    designs = varno::allocRows<double>(numberOfRows, n);
    bestDesign = varno::allocArray<double>(n);
    objectiveValues = varno::allocArray<double>(numberOfRows, 0.0);
    violationValues = varno::allocArray<double>(numberOfRows, 0.0);
    stepwidths = varno::allocArray<double>(numberOfRows, initialStepwidth);
    selectionOrder = varno::allocArray<int>(numberOfRows);
    selectionPositions = varno::allocArray<int>(numberOfRows);
    selectionHeap = varno::allocArray<int>(numberOfRows);
    selectionHeapSlots = varno::allocArray<int>(numberOfRows);
    selectionScratch = varno::allocArray<double>(numberOfRows);
    rowScratch = varno::allocArray<double*>(numberOfRows);
    direction = varno::allocArray<double>(n);
    parentIndices = varno::allocArray<int>(runSizes.rho);
    drawBuffer = varno::allocArray<double>(std::max(n, runSizes.rho));
    parentColumns = new double[static_cast<std::size_t>(mu) * static_cast<std::size_t>(n)]();

    int count = lambda;
    int first = 0;
    if (includeStartDesign) {
        count = lambda - 1;
        first = 1;
        for (int j = 0; j < n; ++j) designs[0][j] = problem->getVariable(j)->getNormalizedStart();
    }
    double** sample = latinHypercube(n, count, randomSeed, random);
    for (int k = 0; k < count; ++k)
        for (int j = 0; j < n; ++j) designs[first + k][j] = sample[k][j];
    varno::freeRows(sample, count);

    lastBatchSize = 0;
    iteration = 1;
    evaluationOffset = 0;
    if (evaluateOffspringBlock()) return logging.reportStatus(kStatusInterrupted);

    for (;;) {
        if (timeLimitReached()) return logging.reportStatus(kStatusTimeLimit);
        // At or past the limit: the same as reaching it for a limit fixed before the run, and
        // a limit lowered from inside the callback still ends the run.
        if (iteration >= maximumNumberOfIterations)
            return logging.reportStatus(kStatusSaMaximumIterations);
        ++iteration;
        int candidates = lambda;
        if (iteration >= kFirstOffspringGeneration) {
            if (strategy == kCommaStrategy)
                promoteOffspring();
            else
                candidates = lambda + mu;
        }
        select(candidates);
        logging.log("Stepwidth = %lg", stepwidths[0]);
        // A best step width equal to the threshold keeps the run going.
        if (averageStoppingStepwidth > stepwidths[0])
            return logging.report(kStatusSaConverged, kMessageConverged, averageStoppingStepwidth);

        gatherParentColumns();
        for (int k = mu; k < mu + lambda; ++k) buildOffspring(k);
        evaluationOffset = mu;
        if (evaluateOffspringBlock()) return logging.reportStatus(kStatusInterrupted);
    }
}

bool OptMethodSelfAdaptiveEvolutionImpl::rowIsBetter(int a, int b) const {
    return isBetter(objectiveValues[a], violationValues[a], objectiveValues[b], violationValues[b]);
}

void OptMethodSelfAdaptiveEvolutionImpl::promoteOffspring() {
    const int mu = runSizes.mu;
    const int lambda = runSizes.lambda;
    // Row k takes row mu + k in increasing k. The rows are swapped by pointer, rotating the
    // old parents' storage to the end, where the next offspring overwrite it.
    std::rotate(designs, designs + mu, designs + mu + lambda);
    for (int k = 0; k < lambda; ++k) {
        objectiveValues[k] = objectiveValues[mu + k];
        violationValues[k] = violationValues[mu + k];
        stepwidths[k] = stepwidths[mu + k];
    }
}

void OptMethodSelfAdaptiveEvolutionImpl::orderBest(int count) {
    int* order = selectionOrder;
    const int mu = runSizes.mu;
    // Partial selection sort: position p receives the best of the rows not yet placed; only a
    // strictly better row displaces the current choice, so among equals the first one met in
    // the current order wins. The heap gives the same order with far fewer comparisons as long
    // as the feasibility order is a strict weak order, that is unless a violation is NaN (a
    // constraint bound at infinity), which compares with nothing; then the rows are scanned.
    bool comparable = true;
    for (int k = 0; k < count && comparable; ++k) comparable = !std::isnan(violationValues[k]);
    if (comparable) {
        varno::PartialSelection selection(selectionPositions, selectionHeap, selectionHeapSlots);
        selection.select(count, mu, order, [this](int a, int b) { return rowIsBetter(a, b); });
        return;
    }
    for (int k = 0; k < count; ++k) order[k] = k;
    for (int p = 0; p < mu; ++p) {
        int b = p;
        for (int q = p + 1; q < count; ++q)
            if (rowIsBetter(order[q], order[b])) b = q;
        std::swap(order[p], order[b]);
    }
}

void OptMethodSelfAdaptiveEvolutionImpl::select(int count) {
    orderBest(count);
    const int* order = selectionOrder;
    // New row k is old row order[k].
    auto permute = [&](double* values) {
        for (int k = 0; k < count; ++k) selectionScratch[k] = values[order[k]];
        for (int k = 0; k < count; ++k) values[k] = selectionScratch[k];
    };
    permute(objectiveValues);
    permute(violationValues);
    permute(stepwidths);
    for (int k = 0; k < count; ++k) rowScratch[k] = designs[order[k]];
    for (int k = 0; k < count; ++k) designs[k] = rowScratch[k];
}

double OptMethodSelfAdaptiveEvolutionImpl::drawStepFactor() {
    for (;;) {
        double x = random->uniform();
        while (x == 0.0) x = random->uniform();
        const double t = random->uniform() * x;
        // c y^2 exp(-y^2) never exceeds c / e, whatever y: a t above that (with room for the
        // rounding of the bound) is rejected before its log is taken, a third of all tries.
        if (t > kStepFactorBoundMaximum) continue;
        const double y = -std::log(x);
        // exp(-y^2) <= 1, and a product with a factor at most 1 never exceeds the other factor
        // after rounding: a t above the bound without it is rejected without computing exp.
        const double bound = kStepFactorAcceptance * (y * y);
        if (t > bound) continue;
        if (t <= bound * std::exp(-(y * y))) return y;
    }
}

void OptMethodSelfAdaptiveEvolutionImpl::gatherParentColumns() {
    const std::size_t mu = static_cast<std::size_t>(runSizes.mu);
    for (std::size_t p = 0; p < mu; ++p) {
        const double* row = designs[p];
        for (int j = 0; j < numberOfVariables; ++j) parentColumns[j * mu + p] = row[j];
    }
}

void OptMethodSelfAdaptiveEvolutionImpl::buildOffspring(int k) {
    const int n = numberOfVariables;
    const int mu = runSizes.mu;
    const int rho = runSizes.rho;
    const double alpha = stepwidthMutationFactor;
    const double rootN = std::sqrt(static_cast<double>(n));
    const int lastRow = numberOfRows - 1;
    double* offspring = designs[k];
    double* u = drawBuffer;  // the draws of one loop, taken in blocks (the same sequence)
    for (int build = 1;; ++build) {
        // Parents are drawn with replacement; the offspring starts from their mean step width.
        random->fillUniform(u, rho);
        double s = 0.0;
        for (int r = 0; r < rho; ++r) {
            parentIndices[r] = static_cast<int>(u[r] * mu);
            s += stepwidths[parentIndices[r]];
        }
        s /= rho;
        // Half of the offspring enlarge the step width and half shrink it (odd rows enlarge);
        // the last row, which has no partner when lambda is odd, decides at random.
        if (k == lastRow) {
            if (kHalf > random->uniform())
                s *= alpha;
            else
                s /= alpha;
        } else if (k % 2 == 1) {
            s *= alpha;
        } else {
            s /= alpha;
        }
        const double stepwidth = s * drawStepFactor();
        // The direction only enters as the step (stepwidth direction_j) / sqrt(n), which is
        // formed here, in one pass of independent divisions, rather than in the recombination.
        random->fillUniform(direction, n);
        for (int j = 0; j < n; ++j) direction[j] = (stepwidth * (2 * direction[j] - 1)) / rootN;
        // Discrete recombination: every coordinate comes from one of the chosen parents. A
        // coordinate outside the cube dooms the build (unless it is the last one allowed); the
        // draws of the blocks not yet taken are then passed over rather than drawn.
        const bool lastBuild = build >= offspringBuildLimit;
        bool inside = true;
        for (int start = 0; start < n && inside; start += kRecombinationBlock) {
            const int end = std::min(n, start + kRecombinationBlock);
            random->fillUniform(u, end - start);
            // The block's parent coordinates are looked up first, so that their cache misses
            // (the parents of a large problem are megabytes) overlap instead of queueing.
            const double* source[kRecombinationBlock];
            for (int j = start; j < end; ++j) {
                const int p = parentIndices[static_cast<int>(u[j - start] * rho)];
                source[j - start] =
                    parentColumns + static_cast<std::size_t>(j) * static_cast<std::size_t>(mu) + p;
                __builtin_prefetch(source[j - start]);
            }
            for (int j = start; j < end; ++j) {
                offspring[j] = *source[j - start] + direction[j];
                if (std::fabs(offspring[j]) > 1.0 && !lastBuild) {
                    random->skip(static_cast<std::uint64_t>(n - end));
                    inside = false;
                    break;
                }
            }
        }
        if (!inside) continue;
        stepwidths[k] = stepwidth;
        if (lastBuild)
            for (int j = 0; j < n; ++j) offspring[j] = std::min(1.0, std::max(-1.0, offspring[j]));
        return;
    }
}

void OptMethodSelfAdaptiveEvolutionImpl::designEvaluated(const int& design,
                                                         const double& objective,
                                                         const double& violation) {
    objectiveValues[evaluationOffset + design] = objective;
    violationValues[evaluationOffset + design] = violation;
}

void OptMethodSelfAdaptiveEvolutionImpl::newBestDesign(const int& design) {
    const double* row = designs[evaluationOffset + design];
    for (int j = 0; j < numberOfVariables; ++j) bestDesign[j] = row[j];
}

OptMethodSelfAdaptiveEvolution* createOptMethodSelfAdaptiveEvolution(
    OptMethodCaller* caller, OptOptimizationProblem* problem) {
    return varno::createNoThrow<OptMethodSelfAdaptiveEvolutionImpl>(caller, problem);
}
