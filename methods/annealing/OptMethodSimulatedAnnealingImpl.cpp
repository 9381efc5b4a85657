#include "methods/annealing/OptMethodSimulatedAnnealingImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/array_utils.h"
#include "framework/batch_evaluation.h"
#include "framework/status_codes.h"

namespace {

// Parameter defaults.
constexpr int kDefaultRandomSeed = 0;  // seed from the clock
constexpr double kDefaultTemperature = 1.0;
constexpr double kDefaultAnnealingFactor = 0.85;
constexpr double kDefaultStepwidthAdjustmentFactor = 1.5;
constexpr int kDefaultNumberOfCycles = 3;
constexpr int kDefaultIterationsAtConstantTemperature = 3;
constexpr double kDefaultAverageStoppingStepwidth = 0.01;
constexpr int kDefaultMaximumOfEvaluations = 500;

// Every step width starts at the full half-width of the normalized axis and never exceeds it.
constexpr double kMaximumStepwidth = 1.0;
// Step widths are widened above this acceptance ratio and narrowed below the lower one, so
// that about half of the moves are accepted.
constexpr double kUpperAcceptanceRatio = 0.6;
constexpr double kLowerAcceptanceRatio = 0.4;
// The width of the ranges above the upper ratio (0.6 to 1) and below the lower one (0 to 0.4):
// the excess over a ratio divided by it lies in [0, 1], so one adjustment changes a step
// width by a factor of at most 1 + c.
constexpr double kAcceptanceRatioBand = 0.4;

// Older levels of the history start here, far from any objective, so that the relative
// change stays near 1 (no convergence) until four levels have really ended.
constexpr double kHistoryStart = 1e300;
// Keeps the relative change of objectives near zero finite.
constexpr double kRelativeChangeFloor = 0.001;

// a when `take`, else b, bit for bit, without a branch.
double selectValue(bool take, double a, double b) {
    std::uint64_t bitsA;
    std::uint64_t bitsB;
    std::memcpy(&bitsA, &a, sizeof a);
    std::memcpy(&bitsB, &b, sizeof b);
    const std::uint64_t mask = std::uint64_t(0) - std::uint64_t(take);
    const std::uint64_t bits = (bitsA & mask) | (bitsB & ~mask);
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// Relative change between two objectives.
double relativeChange(double a, double b) {
    return std::fabs(a - b) / (kRelativeChangeFloor + std::max(std::fabs(a), std::fabs(b)));
}

// A start coordinate inside [-1, 1]. A list or string variable may hold a start outside its
// values; the walk only redraws moves until they land inside [-1, 1], which can never happen
// from a point far outside, so the start is clamped (for a list this is the same first or last
// value). A degenerate axis (a one-value list) gives NaN and becomes its centre.
double boundedStart(double x) {
    if (std::isnan(x)) return 0.0;
    return std::min(1.0, std::max(-1.0, x));
}

void copyDesign(const double* from, double* to, int n) { std::copy(from, from + n, to); }

// Coordinates the batch may lack besides the diverged ones: a rejected move's restored
// coordinate and the next move's.
constexpr int kStaleBeyondDiverged = 2;

}  // namespace

const varno::ParameterRule<OptMethodSimulatedAnnealingImpl>
    OptMethodSimulatedAnnealingImpl::kRules[kNumberOfRules] = {
        {kStatusInvalidInitialTemperature,
         [](const OptMethodSimulatedAnnealingImpl& m) { return m.temperature > 0.0; }},
        {kStatusInvalidAnnealingFactor,
         [](const OptMethodSimulatedAnnealingImpl& m) {
             return m.annealingFactor > 0.0 && m.annealingFactor < 1.0;
         }},
        {kStatusInvalidStepwidthAdjustmentFactor,
         [](const OptMethodSimulatedAnnealingImpl& m) {
             return m.stepwidthAdjustmentFactor > 1.0;
         }},
        {kStatusInvalidNumberOfCycles,
         [](const OptMethodSimulatedAnnealingImpl& m) { return m.numberOfCycles >= 1; }},
        {kStatusInvalidIterationsAtConstantTemperature,
         [](const OptMethodSimulatedAnnealingImpl& m) {
             return m.numberOfIterationsAtConstantTemperature >= 1;
         }},
        {kStatusInvalidAverageStoppingStepwidth,
         [](const OptMethodSimulatedAnnealingImpl& m) { return m.averageStoppingStepwidth > 0.0; }},
        {kStatusInvalidMaximumOfEvaluations,
         [](const OptMethodSimulatedAnnealingImpl& m) { return m.maximumOfEvaluations >= 1; }},
};

OptMethodSimulatedAnnealingImpl::OptMethodSimulatedAnnealingImpl(OptMethodCaller* caller,
                                                                 OptOptimizationProblem* problem)
    : OptBaseMethodImpl(caller, problem),
      logging("SIMAN"),
      randomSeed(kDefaultRandomSeed),
      temperature(kDefaultTemperature),
      annealingFactor(kDefaultAnnealingFactor),
      stepwidthAdjustmentFactor(kDefaultStepwidthAdjustmentFactor),
      numberOfCycles(kDefaultNumberOfCycles),
      numberOfIterationsAtConstantTemperature(kDefaultIterationsAtConstantTemperature),
      averageStoppingStepwidth(kDefaultAverageStoppingStepwidth),
      maximumOfEvaluations(kDefaultMaximumOfEvaluations),
      batch(nullptr),
      random(nullptr),
      numberOfVariables(this->problem != nullptr ? this->problem->getNumberOfVariables() : 0),
      iteration(0),
      numberOfEvaluations(0),
      currentDesign(nullptr),
      trialDesign(nullptr),
      bestDesign(nullptr),
      stepwidths(nullptr),
      acceptedCounts(nullptr),
      divergedCoordinates(nullptr),
      isDiverged(nullptr),
      divergedCount(0),
      staleCoordinates(nullptr),
      staleCount(0),
      batchHoldsTrial(false),
      mappedVariablesRevision(0),
      recentObjectives{},
      currentObjective(0.0),
      currentViolation(0.0),
      bestDesignObjective(0.0),
      bestDesignViolation(0.0),
      levelCounter(0),
      cycleCounter(0),
      activeVariable(-1) {}

OptMethodSimulatedAnnealingImpl::~OptMethodSimulatedAnnealingImpl() {
    releaseRun();
    delete batch;
}

void OptMethodSimulatedAnnealingImpl::releaseRun() {
    delete random;
    random = nullptr;
    varno::freeArray(currentDesign);
    varno::freeArray(trialDesign);
    varno::freeArray(bestDesign);
    varno::freeArray(stepwidths);
    varno::freeArray(acceptedCounts);
    varno::freeArray(divergedCoordinates);
    varno::freeArray(isDiverged);
    varno::freeArray(staleCoordinates);
    divergedCount = 0;
    staleCount = 0;
    batchHoldsTrial = false;
}

int OptMethodSimulatedAnnealingImpl::setTimeLimit(const int& limit) {
    timeLimit = limit;
    return kStatusOk;
}

int OptMethodSimulatedAnnealingImpl::validate(Rule rule) const {
    return varno::applyRule(kRules[rule], *this, logging);
}

int OptMethodSimulatedAnnealingImpl::check() {
    if (int status = checkCallerAndProblem(logging)) return status;
    const int problemStatus = problem->checkProblem();
    if (problemStatus != kStatusOk) return problemStatus;
    return varno::applyRules(kRules, *this, logging);
}

int OptMethodSimulatedAnnealingImpl::setRandomSeed(const int& seed) {
    randomSeed = seed;
    return kStatusOk;
}

int OptMethodSimulatedAnnealingImpl::setInitialTemperature(const double& value) {
    return setParameter(temperature, value, [&] { return validate(kRuleInitialTemperature); });
}

int OptMethodSimulatedAnnealingImpl::setAnnealingFactor(const double& value) {
    return setParameter(annealingFactor, value, [&] { return validate(kRuleAnnealingFactor); });
}

int OptMethodSimulatedAnnealingImpl::setStepwidthAdjustmentFactor(const double& value) {
    return setParameter(stepwidthAdjustmentFactor, value,
                        [&] { return validate(kRuleStepwidthAdjustmentFactor); });
}

int OptMethodSimulatedAnnealingImpl::setNumberOfCycles(const int& value) {
    return setParameter(numberOfCycles, value, [&] { return validate(kRuleNumberOfCycles); });
}

int OptMethodSimulatedAnnealingImpl::setNumberOfIterationsAtConstantTemperature(const int& value) {
    return setParameter(numberOfIterationsAtConstantTemperature, value,
                        [&] { return validate(kRuleIterationsAtConstantTemperature); });
}

int OptMethodSimulatedAnnealingImpl::setAverageStoppingStepwidth(const double& value) {
    return setParameter(averageStoppingStepwidth, value,
                        [&] { return validate(kRuleAverageStoppingStepwidth); });
}

int OptMethodSimulatedAnnealingImpl::setMaximumOfEvaluations(const int& value) {
    return setParameter(maximumOfEvaluations, value,
                        [&] { return validate(kRuleMaximumOfEvaluations); });
}

int OptMethodSimulatedAnnealingImpl::run() {
    return guardRun(
        logging, [this] { return anneal(); }, [this] { releaseRun(); });
}

int OptMethodSimulatedAnnealingImpl::anneal() {
    const int status = check();
    if (status != kStatusOk) return status;

    startClock();
    releaseRun();
    const int n = numberOfVariables;
    if (batch == nullptr)
        batch = new OptMethodBatchImpl(this, n, problem->getNumberOfConstraints() + 1);
    random = new Rand48(randomSeed);

    stepwidths = varno::allocArray<double>(n, kMaximumStepwidth);
    acceptedCounts = varno::allocArray<int>(n, 0);
    currentDesign = varno::allocArray<double>(n);
    trialDesign = varno::allocArray<double>(n);
    bestDesign = varno::allocArray<double>(n);
    divergedCoordinates = varno::allocArray<int>(n + 1);
    isDiverged = varno::allocArray<unsigned char>(n, 0);
    staleCoordinates = varno::allocArray<int>(n + kStaleBeyondDiverged);
    for (int j = 0; j < n; ++j)
        currentDesign[j] = boundedStart(problem->getVariable(j)->getNormalizedStart());
    recentObjectives[0] = 0.0;  // set by the start design's evaluation
    for (int k = 1; k < kHistoryLength; ++k) recentObjectives[k] = kHistoryStart;

    iteration = 1;
    numberOfEvaluations = 0;
    levelCounter = 0;
    cycleCounter = 0;
    activeVariable = -1;
    copyDesign(currentDesign, trialDesign, n);
    copyDesign(currentDesign, bestDesign, n);

    if (evaluateTrial()) return logging.reportStatus(kStatusInterrupted);
    logging.log("Starting iteration %d", iteration);

    for (;;) {
        // The time limit is tested before every evaluation but the first.
        if (timeLimitReached()) return logging.reportStatus(kStatusTimeLimit);
        if (numberOfEvaluations >= maximumOfEvaluations)
            return logging.reportStatus(kStatusAnnealingMaximumOfEvaluations);
        if (advanceSchedule()) return logging.reportStatus(kStatusAnnealingConverged);
        buildTrial();
        if (evaluateTrial()) return logging.reportStatus(kStatusInterrupted);
    }
}

void OptMethodSimulatedAnnealingImpl::storeTrial() {
    // The mapping of a coordinate depends on that coordinate and its variable alone, so the
    // batch ends up exactly as if every coordinate had been mapped again; the callback only
    // reads the design's values.
    const unsigned revision = problem->getVariablesRevision();
    if (!batchHoldsTrial || revision != mappedVariablesRevision) {
        batch->resize(1);
        for (int j = 0; j < numberOfVariables; ++j) batch->setNormalizedValue(j, 0, trialDesign[j]);
        mappedVariablesRevision = revision;
        batchHoldsTrial = true;
    } else {
        batch->resize(1);
        for (int k = 0; k < staleCount; ++k)
            batch->setNormalizedValue(staleCoordinates[k], 0, trialDesign[staleCoordinates[k]]);
    }
    staleCount = 0;
}

bool OptMethodSimulatedAnnealingImpl::evaluateTrial() {
    storeTrial();
    ++numberOfEvaluations;
    // One design per evaluation, so the hooks are called directly rather than through the
    // table of virtual functions.
    return evaluateBatchOf(*this, batch, StopAnswers::kOnlyOne);
}

// A sweep moves every variable once in index order; NS sweeps make one step-width adjustment
// and NT adjustments one temperature level, so a level takes n * NS * NT trials.
bool OptMethodSimulatedAnnealingImpl::advanceSchedule() {
    ++activeVariable;
    if (activeVariable < numberOfVariables) return false;
    activeVariable = 0;
    if (++cycleCounter < numberOfCycles) return false;
    const int sweeps = cycleCounter;
    cycleCounter = 0;
    adjustStepwidths(sweeps);
    if (++levelCounter < numberOfIterationsAtConstantTemperature) return false;
    levelCounter = 0;
    return endTemperatureLevel();
}

void OptMethodSimulatedAnnealingImpl::buildTrial() {
    const int h = activeVariable;
    // trialDesign equals currentDesign here: only coordinate h moves.
    markStale(h);
    // currentDesign[h] lies in [-1, 1], so at least about half of the draws land inside: the
    // redraw ends quickly.
    do {
        trialDesign[h] = currentDesign[h] + (2.0 * random->uniform() - 1.0) * stepwidths[h];
    } while (std::fabs(trialDesign[h]) > 1.0);
    // The draw the Metropolis test takes if the trial is no better (see judgeTrial).
    metropolis.prepare(random->peekUniform(), temperature);
}

void OptMethodSimulatedAnnealingImpl::adjustStepwidths(int sweeps) {
    // A variable's new step width depends on its count of accepted moves alone, a number from 0
    // to `sweeps`: the factors are worked out once per count instead of once per variable, and
    // applied as a product and a quotient of which the unused one is by 1 (exact), so that the
    // pass over the variables has no branch on the counts.
    const double c = stepwidthAdjustmentFactor;
    struct Adjustment {
        double widening = 1.0;
        double narrowing = 1.0;
    };
    const auto adjustmentFor = [&](int count) {
        Adjustment adjustment;
        const double ratio = static_cast<double>(count) / numberOfCycles;
        if (ratio > kUpperAcceptanceRatio)
            adjustment.widening = 1.0 + c * (ratio - kUpperAcceptanceRatio) / kAcceptanceRatioBand;
        else if (ratio < kLowerAcceptanceRatio)
            adjustment.narrowing = 1.0 + c * (kLowerAcceptanceRatio - ratio) / kAcceptanceRatioBand;
        return adjustment;
    };
    // The default of three sweeps needs four entries; a count beyond the table (a run with very
    // many sweeps per adjustment) has its factors worked out where it occurs.
    constexpr int kTabulatedCounts = 16;
    Adjustment byCount[kTabulatedCounts];
    const int tabulated = std::min(sweeps + 1, kTabulatedCounts);
    for (int count = 0; count < tabulated; ++count) byCount[count] = adjustmentFor(count);
    for (int j = 0; j < numberOfVariables; ++j) {
        const int count = acceptedCounts[j];
        const Adjustment adjustment = count < tabulated ? byCount[count] : adjustmentFor(count);
        stepwidths[j] =
            std::min(stepwidths[j] * adjustment.widening / adjustment.narrowing, kMaximumStepwidth);
        acceptedCounts[j] = 0;
    }
}

bool OptMethodSimulatedAnnealingImpl::endTemperatureLevel() {
    ++iteration;
    recentObjectives[0] = currentObjective;
    double change = relativeChange(bestDesignObjective, recentObjectives[0]);
    for (int k = 0; k < kHistoryLength; ++k)
        change = std::max(change, relativeChange(currentObjective, recentObjectives[k]));
    logging.log("Stepwidth = %lg", change);
    if (averageStoppingStepwidth >= change) return true;
    logging.log("Starting iteration %d", iteration);

    temperature *= annealingFactor;
    for (int k = kHistoryLength - 1; k > 0; --k) recentObjectives[k] = recentObjectives[k - 1];
    // Each level restarts the walk from the best design found.
    currentObjective = bestDesignObjective;
    currentViolation = bestDesignViolation;
    for (int k = 0; k < divergedCount; ++k) {
        const int j = divergedCoordinates[k];
        currentDesign[j] = bestDesign[j];
        trialDesign[j] = bestDesign[j];
        isDiverged[j] = 0;
        markStale(j);
    }
    divergedCount = 0;
    return false;
}

void OptMethodSimulatedAnnealingImpl::judgeTrial(double objective, double violation) {
    // A NaN response would compare false with everything and could freeze the walk or the
    // best design; it is treated like a failed response.
    const double f = std::isnan(objective) ? kFailedObjective : objective;
    const double v = std::isnan(violation) ? kFailedConstraintViolation : violation;

    if (numberOfEvaluations == 1) {
        currentObjective = f;
        bestDesignObjective = f;
        recentObjectives[0] = f;
        currentViolation = v;
        bestDesignViolation = v;
        return;
    }

    // Whether a trial is accepted is a coin flip to the processor's branch prediction, and the
    // next evaluation depends on it; decided by branches, about every other evaluation would
    // throw away the work begun on the next one. So the decision is computed as data: the
    // Metropolis test always (prepared while the trial was evaluated; its answer is not used
    // for a trial that is better), its draw taken only when the trial is no better, and the
    // updates as selections.
    const int h = activeVariable;
    const bool better = isBetter(f, v, currentObjective, currentViolation);
    const bool beatsBest = isBetter(f, v, bestDesignObjective, bestDesignViolation);
    // The Metropolis test compares objectives only, whatever the violations.
    const bool metropolisAccepts =
        metropolis.accepts(currentObjective, f, temperature, random->peekUniform());
    random->advanceIf(!better);
    const bool accepted = better | metropolisAccepts;
    const bool newBest = better & beatsBest;

    // A rejected trial's coordinate goes back to the current one; the batch keeps the rejected
    // value until the next trial maps this coordinate again (an accepted one is mapped again
    // unchanged).
    const double kept = selectValue(accepted, trialDesign[h], currentDesign[h]);
    currentDesign[h] = kept;
    trialDesign[h] = kept;
    markStale(h);
    currentObjective = selectValue(accepted, f, currentObjective);
    currentViolation = selectValue(accepted, v, currentViolation);
    acceptedCounts[h] += accepted;
    if (newBest) {
        bestDesignObjective = f;
        bestDesignViolation = v;
        catchUpBest();
        bestDesign[h] = kept;
        return;
    }
    // An accepted move that is no new best leaves the coordinate away from the best design:
    // listed once (the list has room for one entry more than there are coordinates).
    const bool diverges = accepted & !isDiverged[h];
    isDiverged[h] |= static_cast<unsigned char>(accepted);
    divergedCoordinates[divergedCount] = h;
    divergedCount += diverges;
}

void OptMethodSimulatedAnnealingImpl::markDiverged(int j) {
    if (isDiverged[j]) return;
    isDiverged[j] = 1;
    divergedCoordinates[divergedCount++] = j;
}

void OptMethodSimulatedAnnealingImpl::catchUpBest() {
    for (int k = 0; k < divergedCount; ++k) {
        const int j = divergedCoordinates[k];
        bestDesign[j] = currentDesign[j];
        isDiverged[j] = 0;
    }
    divergedCount = 0;
}

OptMethodBatch* OptMethodSimulatedAnnealingImpl::getResult() {
    if (batch == nullptr || bestDesign == nullptr) return nullptr;
    // Read from inside the callback, the result overwrites the trial in the batch.
    batchHoldsTrial = false;
    return batch->holdSingleDesign(bestDesign);
}

OptMethodSimulatedAnnealing* createOptMethodSimulatedAnnealing(OptMethodCaller* caller,
                                                               OptOptimizationProblem* problem) {
    return varno::createNoThrow<OptMethodSimulatedAnnealingImpl>(caller, problem);
}
