#include "methods/evolution/OptMethodDifferentialEvolutionImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/array_utils.h"
#include "framework/latin_hypercube.h"
#include "framework/status_codes.h"
#include "methods/evolution/evolution_status_codes.h"
#include "methods/evolution/population_evaluation.h"

namespace {

// Defaults of the parameters. The population size is 5 members per variable, never below the
// smallest population for which a member and two other distinct members can be drawn with
// room to spare.
constexpr int kDefaultRandomSeed = 0;  // take the seed from the clock
constexpr int kMembersPerVariable = 5;
constexpr int kMinimumPopulationSize = 8;
constexpr double kDefaultWeightingFactor = 0.7;
constexpr double kDefaultCrossoverProbability = 0.85;
constexpr double kDefaultStoppingStepwidth = 0.01;
constexpr int kDefaultMaximumIterations = 30;
constexpr bool kDefaultIncludeStartDesign = true;

// Rebuilds look ahead (see makeTrial): the builds whose difference members' rows are asked
// for before the current build runs, and the cache lines of each row from the build's start
// coordinate on (a failed build of a spread-out population visits about twenty coordinates).
constexpr int kLookAheadBuilds = 3;
constexpr int kPrefetchLines = 4;
constexpr int kDoublesPerLine = 8;

int defaultPopulationSize(int n) {
    const int size = kMembersPerVariable * n;
    return size < kMinimumPopulationSize ? kMinimumPopulationSize : size;
}

int variableCount(OptOptimizationProblemImpl* problem) {
    return problem == nullptr ? 0 : problem->getNumberOfVariables();
}

}  // namespace

const OptMethodDifferentialEvolutionImpl::Rule
    OptMethodDifferentialEvolutionImpl::kRules[kNumberOfRules] = {
        {kStatusDeInvalidPopulationSize,
         [](const OptMethodDifferentialEvolutionImpl& m) {
             return m.populationSize >= kMinimumPopulationSize;
         }},
        {kStatusDeInvalidWeightingFactor,
         [](const OptMethodDifferentialEvolutionImpl& m) {
             return m.weightingFactor > 0.0 && m.weightingFactor <= 1.0;
         }},
        {kStatusDeInvalidCrossoverProbability,
         [](const OptMethodDifferentialEvolutionImpl& m) {
             return m.crossoverProbability > 0.0 && m.crossoverProbability <= 1.0;
         }},
        {kStatusDeInvalidStoppingStepwidth,
         [](const OptMethodDifferentialEvolutionImpl& m) { return m.stoppingStepwidth > 0.0; }},
        {kStatusDeInvalidMaximumIterations,
         [](const OptMethodDifferentialEvolutionImpl& m) {
             return m.maximumNumberOfIterations >= 1;
         }},
};

OptMethodDifferentialEvolutionImpl::OptMethodDifferentialEvolutionImpl(
    OptMethodCaller* caller, OptOptimizationProblem* problem)
    : OptBaseMethodImpl(caller, problem),
      logging("DEVOL"),
      randomSeed(kDefaultRandomSeed),
      populationSize(defaultPopulationSize(variableCount(this->problem))),
      weightingFactor(kDefaultWeightingFactor),
      crossoverProbability(kDefaultCrossoverProbability),
      stoppingStepwidth(kDefaultStoppingStepwidth),
      maximumNumberOfIterations(kDefaultMaximumIterations),
      includeStartDesign(kDefaultIncludeStartDesign),
      batch(nullptr),
      random(nullptr),
      numberOfVariables(variableCount(this->problem)),
      rows(0),
      population(nullptr),
      trials(nullptr),
      bestDesign(nullptr),
      objectiveValues(nullptr),
      violationValues(nullptr),
      crossoverSkip{1, 0},
      iteration(0),
      numberOfEvaluations(0) {}

OptMethodDifferentialEvolutionImpl::~OptMethodDifferentialEvolutionImpl() {
    releaseRunState();
    delete batch;
}

void OptMethodDifferentialEvolutionImpl::releaseRunState() {
    delete random;
    random = nullptr;
    varno::freeRows(population, rows);
    varno::freeRows(trials, rows);
    varno::freeArray(bestDesign);
    varno::freeArray(objectiveValues);
    varno::freeArray(violationValues);
    rows = 0;
}

int OptMethodDifferentialEvolutionImpl::setTimeLimit(const int& limit) {
    timeLimit = limit;
    return 0;
}

int OptMethodDifferentialEvolutionImpl::setRandomSeed(const int& seed) {
    randomSeed = seed;
    return 0;
}

int OptMethodDifferentialEvolutionImpl::setPopulationSize(const int& size) {
    return setParameter(populationSize, size, [&] { return validate(kPopulationSizeRule); });
}

int OptMethodDifferentialEvolutionImpl::setWeightingFactor(const double& factor) {
    return setParameter(weightingFactor, factor, [&] { return validate(kWeightingFactorRule); });
}

int OptMethodDifferentialEvolutionImpl::setCrossoverProbability(const double& probability) {
    return setParameter(crossoverProbability, probability,
                        [&] { return validate(kCrossoverProbabilityRule); });
}

int OptMethodDifferentialEvolutionImpl::setStoppingStepwidth(const double& stepwidth) {
    return setParameter(stoppingStepwidth, stepwidth,
                        [&] { return validate(kStoppingStepwidthRule); });
}

int OptMethodDifferentialEvolutionImpl::setMaximumNumberOfIterations(const int& iterations) {
    return setParameter(maximumNumberOfIterations, iterations,
                        [&] { return validate(kMaximumIterationsRule); });
}

int OptMethodDifferentialEvolutionImpl::setIncludeStartDesign(const bool& include) {
    includeStartDesign = include;
    return 0;
}

int OptMethodDifferentialEvolutionImpl::check() {
    if (int status = checkCallerAndProblem(logging)) return status;
    const int problemStatus = problem->checkProblem();
    if (problemStatus != 0) return problemStatus;
    return varno::applyRules(kRules, *this, logging);
}

OptMethodBatch* OptMethodDifferentialEvolutionImpl::getResult() {
    if (batch == nullptr || bestDesign == nullptr) return nullptr;
    return batch->holdSingleDesign(bestDesign);
}

bool OptMethodDifferentialEvolutionImpl::evaluate(double* const* designs) {
    logging.log("Starting iteration %d", iteration);
    return varno::evaluateRows(*this, *batch, designs, rows);
}

int OptMethodDifferentialEvolutionImpl::run() {
    return guardRun(
        logging, [this] { return evolve(); }, [this] { releaseRunState(); });
}

int OptMethodDifferentialEvolutionImpl::evolve() {
    const int status = check();
    if (status != 0) return status;
    startClock();
    releaseRunState();
    const int n = numberOfVariables;
    const int NP = populationSize;
    if (batch == nullptr)
        batch = new OptMethodBatchImpl(this, n, problem->getNumberOfConstraints() + 1);

    rows = NP;
    bestDesign = varno::allocArray<double>(n);
    objectiveValues = varno::allocArray<double>(NP);
    violationValues = varno::allocArray<double>(NP);
    population = varno::allocRows<double>(NP, n);
    trials = varno::allocRows<double>(NP, n);
    crossoverSkip = Rand48::jumpOf(static_cast<std::uint64_t>(n));

    int count = NP;
    int first = 0;
    if (includeStartDesign) {
        count = NP - 1;
        first = 1;
        for (int j = 0; j < n; ++j)
            population[0][j] = problem->getVariable(j)->getNormalizedStart();
    }
    double** sample = latinHypercube(n, count, randomSeed, random);
    for (int k = 0; k < count; ++k)
        for (int j = 0; j < n; ++j) population[first + k][j] = sample[k][j];
    varno::freeRows(sample, count);

    iteration = 1;
    numberOfEvaluations = NP;
    if (evaluate(population)) return logging.reportStatus(kStatusInterrupted);

    for (;;) {
        if (timeLimitReached()) return logging.reportStatus(kStatusTimeLimit);
        // At or past the limit: the same as reaching it for a limit fixed before the run, and
        // a limit lowered from inside the callback still ends the run.
        if (iteration >= maximumNumberOfIterations)
            return logging.reportStatus(kStatusDeMaximumIterations);

        for (int i = 0; i < NP; ++i) makeTrial(i);
        const double stepwidth = meanStep();
        logging.log("Stepwidth = %lg", stepwidth);
        // A step equal to the threshold keeps the run going.
        if (stoppingStepwidth > stepwidth)
            return logging.report(kStatusDeConverged, kMessageConverged, stoppingStepwidth);

        ++iteration;
        numberOfEvaluations += NP;
        if (evaluate(trials)) return logging.reportStatus(kStatusInterrupted);
    }
}

OptMethodDifferentialEvolutionImpl::BuildStart OptMethodDifferentialEvolutionImpl::drawBuildStart(
    Rand48& generator, int i) const {
    const int NP = rows;
    // Two further members, distinct from i and from each other.
    BuildStart start;
    start.r1 = i;
    while (start.r1 == i) start.r1 = static_cast<int>(generator.uniform() * NP);
    start.r2 = i;
    while (start.r2 == i || start.r2 == start.r1)
        start.r2 = static_cast<int>(generator.uniform() * NP);
    start.first = static_cast<int>(generator.uniform() * numberOfVariables);
    return start;
}

void OptMethodDifferentialEvolutionImpl::prefetchUpcomingBuild(Rand48& upcoming, int i) const {
    // The prefetches stay in the function that moves the generator: in a function of their
    // own, which has no other effect, the compiler takes them for dead code.
    const BuildStart start = drawBuildStart(upcoming, i);
    upcoming.jump(crossoverSkip);
    const double* a = population[start.r1];
    const double* b = population[start.r2];
    for (int line = 0; line < kPrefetchLines; ++line) {
        const int c = start.first + line * kDoublesPerLine;
        if (c >= numberOfVariables) break;
        __builtin_prefetch(a + c);
        __builtin_prefetch(b + c);
    }
}

bool OptMethodDifferentialEvolutionImpl::buildTrial(int i, bool lastBuild) {
    const int n = numberOfVariables;
    const BuildStart start = drawBuildStart(*random, i);
    // A build's crossover takes n draws, also when the build is discarded early: they are
    // drawn from a copy, and the generator passes over all of them at once.
    Rand48 crossover(*random);
    random->jump(crossoverSkip);

    // The trial holds a copy of member i on entry (see makeTrial). Binomial crossover starts
    // at a random coordinate; the last coordinate visited always takes the mutant value, so a
    // trial never equals its member by construction.
    double* trial = trials[i];
    const double* member = population[i];
    const double* a = population[start.r1];
    const double* b = population[start.r2];
    const double CR = crossoverProbability;
    const double F = weightingFactor;
    int j = start.first;
    for (int k = 0; k < n; ++k) {
        const double u = crossover.uniform();
        if (CR > u || k == n - 1) {
            trial[j] = bestDesign[j] + F * (a[j] - b[j]);
            // A build with a coordinate outside the cube is discarded unless it is the last,
            // which gets clamped: in high dimension almost every build of a spread-out
            // population fails early. Only the k + 1 coordinates visited so far differ from
            // the member.
            if (!lastBuild && std::fabs(trial[j]) > 1.0) {
                restoreVisited(trial, member, start.first, k + 1);
                return false;
            }
        }
        if (++j == n) j = 0;
    }
    for (int k = 0; k < n; ++k) {
        if (std::fabs(trial[k]) > 1.0) {
            if (!lastBuild) restoreVisited(trial, member, 0, n);
            return false;
        }
    }
    return true;
}

void OptMethodDifferentialEvolutionImpl::restoreVisited(double* trial,
                                                        const double* member,
                                                        int first,
                                                        int count) const {
    const int n = numberOfVariables;
    const int beforeWrap = std::min(count, n - first);
    for (int c = first; c < first + beforeWrap; ++c) trial[c] = member[c];
    for (int c = 0; c < count - beforeWrap; ++c) trial[c] = member[c];
}

void OptMethodDifferentialEvolutionImpl::makeTrial(int i) {
    double* trial = trials[i];
    const double* member = population[i];
    for (int j = 0; j < numberOfVariables; ++j) trial[j] = member[j];
    const int builds = rows;
    if (buildTrial(i, builds == 1)) return;
    // Most trials of a converging population are inside at their first build. A trial that
    // left the cube once usually leaves it at most of its NP builds, and each build waits on
    // the rows of two random members of a population that may not fit in the cache. Every
    // build consumes its member draws and then n crossover draws, however it ends, so the
    // members of the builds to come follow from the generator's state now: a copy of it runs
    // kLookAheadBuilds builds ahead and asks for their rows while the current builds run. It
    // only prefetches; the builds draw from the generator itself.
    Rand48 upcoming(*random);
    for (int ahead = 0; ahead < kLookAheadBuilds; ++ahead) prefetchUpcomingBuild(upcoming, i);
    for (int build = 2; build <= builds; ++build) {
        prefetchUpcomingBuild(upcoming, i);
        if (buildTrial(i, build == builds)) return;
    }
    // The last build is kept, clamped into the cube.
    for (int j = 0; j < numberOfVariables; ++j) {
        if (trial[j] > 1.0) trial[j] = 1.0;
        if (trial[j] < -1.0) trial[j] = -1.0;
    }
}

double OptMethodDifferentialEvolutionImpl::meanStep() const {
    double sum = 0.0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < numberOfVariables; ++j)
            sum += std::fabs(population[i][j] - trials[i][j]);
    return sum / (static_cast<double>(rows) * numberOfVariables);
}

void OptMethodDifferentialEvolutionImpl::designEvaluated(const int& design,
                                                         const double& objective,
                                                         const double& violation) {
    const int i = design;
    if (iteration == 1) {
        objectiveValues[i] = objective;
        violationValues[i] = violation;
        return;
    }
    // The trial replaces its member only when strictly better under the feasibility order:
    // an infeasible trial never displaces a feasible member, and ties keep the member.
    if (!isBetter(objective, violation, objectiveValues[i], violationValues[i])) return;
    objectiveValues[i] = objective;
    violationValues[i] = violation;
    // The trial row becomes the member; the old member's row is free for the next trial,
    // which is rebuilt from scratch, so swapping the rows saves a copy.
    std::swap(population[i], trials[i]);
}

void OptMethodDifferentialEvolutionImpl::newBestDesign(const int& design) {
    const double* row = iteration == 1 ? population[design] : trials[design];
    for (int j = 0; j < numberOfVariables; ++j) bestDesign[j] = row[j];
}

OptMethodDifferentialEvolution* createOptMethodDifferentialEvolution(
    OptMethodCaller* caller, OptOptimizationProblem* problem) {
    return varno::createNoThrow<OptMethodDifferentialEvolutionImpl>(caller, problem);
}
