#include "methods/evolution/OptMethodDifferentialEvolutionImpl.h"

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

// Cache lines of the two difference members fetched ahead at the start of a build (see
// buildTrial); a build of a spread-out population fails after some ten coordinates.
constexpr int kPrefetchLines = 3;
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
      skipMaps(nullptr),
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
    varno::freeArray(skipMaps);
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
    skipMaps = varno::allocArray<Rand48::Jump>(n);
    for (int k = 0; k < n; ++k) skipMaps[k] = Rand48::jumpOf(static_cast<std::uint64_t>(k));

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

bool OptMethodDifferentialEvolutionImpl::buildTrial(int i, bool lastBuild) {
    const int n = numberOfVariables;
    const int NP = rows;
    // Two further members, distinct from i and from each other.
    int r1 = i;
    while (r1 == i) r1 = static_cast<int>(random->uniform() * NP);
    int r2 = i;
    while (r2 == i || r2 == r1) r2 = static_cast<int>(random->uniform() * NP);
    const int first = static_cast<int>(random->uniform() * n);

    // The trial holds a copy of member i on entry (see makeTrial). Binomial crossover starts
    // at a random coordinate; the last coordinate visited always takes the mutant value, so a
    // trial never equals its member by construction.
    double* trial = trials[i];
    const double* member = population[i];
    const double* a = population[r1];
    const double* b = population[r2];
    // In a large population the two members are far apart in memory and their rows are not in
    // the cache: a build waits on them, coordinate after coordinate from `first`. Asking for
    // the following lines at once overlaps those waits (it changes nothing else).
    for (int line = 0; line < kPrefetchLines; ++line) {
        const int c = first + line * kDoublesPerLine;
        if (c >= n) break;
        __builtin_prefetch(a + c);
        __builtin_prefetch(b + c);
    }
    const double CR = crossoverProbability;
    const double F = weightingFactor;
    int j = first;
    for (int k = 0; k < n; ++k) {
        const double u = random->uniform();
        if (CR > u || k == n - 1) {
            trial[j] = bestDesign[j] + F * (a[j] - b[j]);
            // A build with a coordinate outside the cube is discarded unless it is the last,
            // which gets clamped. Its remaining crossover draws only need to be passed over:
            // in high dimension almost every build of a spread-out population fails early,
            // and drawing all n numbers of each of up to NP builds would dominate the run.
            // Only the k + 1 coordinates visited so far differ from the member.
            if (!lastBuild && std::fabs(trial[j]) > 1.0) {
                random->jump(skipMaps[n - 1 - k]);
                for (int visited = 0, c = first; visited <= k; ++visited) {
                    trial[c] = member[c];
                    if (++c == n) c = 0;
                }
                return false;
            }
        }
        if (++j == n) j = 0;
    }
    for (int k = 0; k < n; ++k) {
        if (std::fabs(trial[k]) > 1.0) {
            if (!lastBuild)
                for (int c = 0; c < n; ++c) trial[c] = member[c];
            return false;
        }
    }
    return true;
}

void OptMethodDifferentialEvolutionImpl::makeTrial(int i) {
    double* trial = trials[i];
    const double* member = population[i];
    for (int j = 0; j < numberOfVariables; ++j) trial[j] = member[j];
    const int builds = rows;
    for (int build = 1; build <= builds; ++build)
        if (buildTrial(i, build == builds)) return;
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
