#include "methods/evolution/OptMethodSelfAdaptiveEvolutionImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/array_utils.h"
#include "framework/latin_hypercube.h"
#include "framework/rand48_wide.h"
#include "framework/status_codes.h"
#include "methods/evolution/evolution_status_codes.h"
#include "methods/evolution/partial_selection.h"
#include "methods/evolution/population_evaluation.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the processor has AVX-512 (F and DQ), a block's direction draws, steps, parents and
// test, and the next build's recombination draws and picks, are computed eight coordinates per
// instruction by functions compiled for that set and chosen at run time; the library stays
// built for the baseline. Both paths perform the same IEEE operations on the same values.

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

// The step-factor sampler accepts a try (x, t) exactly when t <= A(x), the acceptance bound
// c y^2 exp(-y^2) as computed (y = -ln x): the two tests before it only spare its log and exp
// where they would reject anyway. A(x) is within a relative 1e-12 of the true function
// wherever it is not far below anything t can be compared with, so a table of its smallest
// and largest value over buckets of x (widened by far more than that) decides almost every try
// without computing it: t above the bucket's largest value rejects, t below its smallest
// accepts (the accepted factor y still takes its log), and only t in between computes A(x).
// The buckets are the top bits of the draw X of x.
constexpr int kFactorBucketBits = 8;
constexpr int kFactorBuckets = 1 << kFactorBucketBits;
constexpr int kFactorBucketShift = 48 - kFactorBucketBits;
constexpr double kFactorBoundMargin = 1e-9;
// Tries are drawn four at a time (8 draws); the first the table does not reject is taken.
constexpr int kFactorTriesPerBatch = 4;

struct StepFactorBounds {
    double below[kFactorBuckets];  // A(x) >= below[b] for every x of bucket b
    double above[kFactorBuckets];  // A(x) <= above[b]
};

// c y^2 exp(-y^2) with y = -ln x; 0 at both ends of [0, 1].
double stepFactorDensity(double x) {
    if (x <= 0.0 || x >= 1.0) return 0.0;
    const double y = -std::log(x);
    return kStepFactorAcceptance * (y * y) * std::exp(-(y * y));
}

StepFactorBounds makeStepFactorBounds() {
    // The function rises in x up to its peak c / e at x = 1 / e and falls after it, so over a
    // bucket it is smallest at an end and largest at an end or at the peak.
    const double peakX = std::exp(-1.0);
    const double peak = kStepFactorAcceptance * peakX;
    StepFactorBounds bounds;
    for (int b = 0; b < kFactorBuckets; ++b) {
        const double low = double(b) / kFactorBuckets;
        const double high = double(b + 1) / kFactorBuckets;
        const double atLow = stepFactorDensity(low);
        const double atHigh = stepFactorDensity(high);
        const double largest = low <= peakX && peakX <= high ? peak : std::max(atLow, atHigh);
        bounds.below[b] = std::min(atLow, atHigh) * (1.0 - kFactorBoundMargin);
        bounds.above[b] = largest * (1.0 + kFactorBoundMargin);
    }
    return bounds;
}

// The sampler exactly as its draws are defined, one draw after the other: the path for a batch
// of tries that holds an x of 0 (which is drawn again).
double drawStepFactorInOrder(std::uint64_t& state) {
    static const Rand48::Jump oneStep = Rand48::jumpOf(1);
    auto uniform = [&state] {
        state = Rand48::advance(state, oneStep);
        return Rand48::toUniform(state);
    };
    for (;;) {
        double x = uniform();
        while (x == 0.0) x = uniform();
        const double t = uniform() * x;
        if (t > kStepFactorBoundMaximum) continue;
        const double y = -std::log(x);
        const double bound = kStepFactorAcceptance * (y * y);
        if (t > bound) continue;
        if (t <= bound * std::exp(-(y * y))) return y;
    }
}

// Offspring of a generation larger than this are built in a scratch row and written to their
// rows past the caches: written through them, the offspring of a large problem (5 n rows of n,
// 40 MB at n = 1000) push the parents' columns out of the cache while every offspring still
// reads n of them.
constexpr std::size_t kStreamedOffspringBytes = std::size_t(8) << 20;

// Parents' columns larger than this are prefetched a build ahead: the values a build takes are
// random rows of n different columns, so from a large population each is a cache miss.
constexpr std::size_t kPrefetchedParentBytes = std::size_t(1) << 20;

// Copies a row with stores that bypass the caches where the processor has them.
void streamRow(double* to, const double* from, int count) {
    int j = 0;
#if defined(__SSE2__)
    if ((reinterpret_cast<std::uintptr_t>(to) & 15) == 0) {
        for (; j + 2 <= count; j += 2) _mm_stream_pd(to + j, _mm_loadu_pd(from + j));
    }
#endif
    for (; j < count; ++j) to[j] = from[j];
}

// Two coordinates at a time in one register: the same IEEE operations as one at a time.
typedef double DoublePair __attribute__((vector_size(16)));
typedef long long MaskPair __attribute__((vector_size(16)));

DoublePair loadPair(const double* p) {
    DoublePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void storePair(double* p, DoublePair v) { std::memcpy(p, &v, sizeof v); }

// step[j] = (stepwidth (2 d_j - 1)) / sqrt(n) for the draws d_j in `step`, in place.
void formSteps(double* step, int count, double stepwidth, double rootN) {
    const DoublePair width = {stepwidth, stepwidth};
    const DoublePair root = {rootN, rootN};
    const DoublePair two = {2.0, 2.0};
    const DoublePair one = {1.0, 1.0};
    int j = 0;
    for (; j + 2 <= count; j += 2)
        storePair(step + j, (width * (two * loadPair(step + j) - one)) / root);
    for (; j < count; ++j) step[j] = (stepwidth * (2 * step[j] - 1)) / rootN;
}

// Whether a coordinate lies outside [-1, 1] (a NaN does not).
bool anyOutside(const double* x, int count) {
    const MaskPair sign = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    const DoublePair one = {1.0, 1.0};
    MaskPair outside = {0, 0};
    int j = 0;
    for (; j + 2 <= count; j += 2) {
        const DoublePair magnitude = (DoublePair)((MaskPair)loadPair(x + j) & sign);
        outside |= magnitude > one;
    }
    bool any = (outside[0] | outside[1]) != 0;
    for (; j < count; ++j) any |= std::fabs(x[j]) > 1.0;
    return any;
}

int variableCount(OptOptimizationProblemImpl* problem) {
    return problem == nullptr ? 0 : problem->getNumberOfVariables();
}

int atLeast(int value, int minimum) { return value < minimum ? minimum : value; }

#ifdef VARNO_RAND48_WIDE
using varno::advanceRand48Wide;
using varno::rand48Lane;
using varno::rand48WideStates;
using varno::Rand48WideStates;

__attribute__((target("avx512f"))) inline __mmask8 firstLanes(int count) {
    return static_cast<__mmask8>(count >= 8 ? 0xFF : (1u << count) - 1);
}

// recombineBlock's portable loops, eight coordinates at a time: out[j] = column[j mu + pick[j]]
// + (stepwidth (2 d_j - 1)) / rootN for the next `count` draws d_j after `state`. Returns
// whether one lies outside [-1, 1]; `state` advances past the draws.
__attribute__((target("avx512f,avx512dq"))) bool recombineWide(double* out,
                                                               const double* column,
                                                               const int* pick,
                                                               int count,
                                                               std::size_t mu,
                                                               double stepwidth,
                                                               double rootN,
                                                               std::uint64_t& state) {
    Rand48WideStates w = rand48WideStates(state);
    const __m512d scale = _mm512_set1_pd(1.0 / 281474976710656.0);
    const __m512d two = _mm512_set1_pd(2.0);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d width = _mm512_set1_pd(stepwidth);
    const __m512d root = _mm512_set1_pd(rootN);
    const long long m = static_cast<long long>(mu);
    const __m512i rows = _mm512_set_epi64(7 * m, 6 * m, 5 * m, 4 * m, 3 * m, 2 * m, m, 0);
    __mmask8 outside = 0;
    for (int g = 0;; g += 8) {
        const __m512i states = (g & 8) == 0 ? w.low : w.high;
        const int rest = count - g;
        const __mmask8 lanes = firstLanes(rest);
        const __m512d u = _mm512_mul_pd(_mm512_cvtepi64_pd(states), scale);
        const __m512d step =
            _mm512_div_pd(_mm512_mul_pd(width, _mm512_sub_pd(_mm512_mul_pd(two, u), one)), root);
        // The picks of the lanes in use (AVX2's masked load: a mask of -1 per lane).
        const __m256i use =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i picks = _mm256_maskload_epi32(pick + g, use);
        const __m512i offsets = _mm512_add_epi64(
            _mm512_add_epi64(rows, _mm512_set1_epi64(static_cast<long long>(g) * m)),
            _mm512_maskz_cvtepi32_epi64(0xFF, picks));
        const __m512d parents =
            _mm512_mask_i64gather_pd(_mm512_setzero_pd(), lanes, offsets, column, 8);
        const __m512d x = _mm512_add_pd(parents, step);
        _mm512_mask_storeu_pd(out + g, lanes, x);
        outside |= _mm512_mask_cmp_pd_mask(lanes, _mm512_abs_pd(x), one, _CMP_GT_OQ);
        if (rest <= 8) {
            state = rand48Lane(states, rest - 1);
            return outside != 0;
        }
        if ((g & 8) != 0) advanceRand48Wide(w);
    }
}

// index[j] = (int)(u_j range) for the next `count` draws u_j after `state` (which advances past
// them), eight at a time.
__attribute__((target("avx512f,avx512dq"))) void drawIndicesWide(int* index,
                                                                 int count,
                                                                 int range,
                                                                 std::uint64_t& state) {
    Rand48WideStates w = rand48WideStates(state);
    const __m512d scale = _mm512_set1_pd(1.0 / 281474976710656.0);
    const __m512d size = _mm512_set1_pd(static_cast<double>(range));
    for (int g = 0;; g += 8) {
        const __m512i states = (g & 8) == 0 ? w.low : w.high;
        const int rest = count - g;
        const __m512d u = _mm512_mul_pd(_mm512_cvtepi64_pd(states), scale);
        const __m256i chosen = _mm512_maskz_cvttpd_epi32(0xFF, _mm512_mul_pd(u, size));
        if (rest >= 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(index + g), chosen);
        } else {
            const __m256i use = _mm256_cmpgt_epi32(_mm256_set1_epi32(rest),
                                                   _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            _mm256_maskstore_epi32(index + g, use, chosen);
        }
        if (rest <= 8) {
            state = rand48Lane(states, rest - 1);
            return;
        }
        if ((g & 8) != 0) advanceRand48Wide(w);
    }
}

#endif

// The kernels need what the generator's wide fill needs.
bool wideKernelsAvailable() { return Rand48::hasWideFill(); }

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
      selectionScratch(nullptr),
      selectionKeys(nullptr),
      selectionKeyScratch(nullptr),
      rowScratch(nullptr),
      parentIndices(nullptr),
      parentColumns(nullptr),
      drawBuffer(nullptr),
      offspringScratch(nullptr),
      streamOffspring(false),
      prefetchParents(false),
      wideKernels(wideKernelsAvailable()),
      prepared{},
      rootN(1.0),
      parentsJump{1, 0},
      variablesJump{1, 0},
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
    varno::freeArray(selectionScratch);
    varno::freeArray(selectionKeys);
    varno::freeArray(selectionKeyScratch);
    varno::freeArray(rowScratch);
    varno::freeArray(parentIndices);
    varno::freeArray(drawBuffer);
    varno::freeArray(offspringScratch);
    for (PreparedBuild& b : prepared) {
        varno::freeArray(b.parentIndices);
        varno::freeArray(b.picks);
    }
    varno::freeArray(parentColumns);
    numberOfRows = 0;
}

void OptMethodSelfAdaptiveEvolutionImpl::setWideKernels(bool use) {
    wideKernels = use && wideKernelsAvailable();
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
    selectionScratch = varno::allocArray<double>(numberOfRows);
    selectionKeys = varno::allocArray<varno::KeyedCandidate>(numberOfRows);
    selectionKeyScratch = varno::allocArray<varno::KeyedCandidate>(numberOfRows);
    rowScratch = varno::allocArray<double*>(numberOfRows);
    parentIndices = varno::allocArray<int>(runSizes.rho);
    drawBuffer = varno::allocArray<double>(runSizes.rho);
    offspringScratch = varno::allocArray<double>(n);
    for (PreparedBuild& b : prepared) {
        b.parentIndices = varno::allocArray<int>(runSizes.rho);
        b.picks = varno::allocArray<int>(n);
    }
    prefetchParents = static_cast<std::size_t>(mu) * static_cast<std::size_t>(n) * sizeof(double) >
                      kPrefetchedParentBytes;
    streamOffspring =
        static_cast<std::size_t>(lambda) * static_cast<std::size_t>(n) * sizeof(double) >
        kStreamedOffspringBytes;
    rootN = std::sqrt(static_cast<double>(n));
    parentsJump = Rand48::jumpOf(static_cast<std::uint64_t>(runSizes.rho));
    variablesJump = Rand48::jumpOf(static_cast<std::uint64_t>(n));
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
        buildOffspringRows();
#if defined(__SSE2__)
        if (streamOffspring) _mm_sfence();  // the streamed rows are complete before they are read
#endif
        evaluationOffset = mu;
        if (evaluateOffspringBlock()) return logging.reportStatus(kStatusInterrupted);
    }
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

namespace {
// An integer that orders finite and infinite doubles as < does, -0 and +0 alike.
std::uint64_t orderedBits(double value) {
    value += 0.0;  // -0 becomes +0
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    constexpr std::uint64_t kSign = std::uint64_t(1) << 63;
    return (bits & kSign) != 0 ? ~bits : bits | kSign;
}
}  // namespace

void OptMethodSelfAdaptiveEvolutionImpl::orderBest(int count) {
    int* order = selectionOrder;
    const int mu = runSizes.mu;
    // Partial selection sort: position p receives the best of the rows not yet placed; only a
    // strictly better row displaces the current choice, so among equals the first one met in
    // the current order wins. Under the feasibility order a feasible row (violation 0) beats
    // every infeasible one, feasible rows compare by objective and infeasible ones by
    // violation: as long as no value is NaN that is a strict weak order with integer keys, and
    // selectByKeys gives the scan's outcome with a partial sort. A NaN (a violation of a
    // constraint bound at infinity) compares with nothing; then the rows are scanned.
    bool comparable = true;
    for (int k = 0; k < count && comparable; ++k)
        comparable = !std::isnan(violationValues[k]) && !std::isnan(objectiveValues[k]);
    if (comparable) {
        varno::KeyedCandidate* keys = selectionKeys;
        for (int k = 0; k < count; ++k) {
            const bool feasible = violationValues[k] == 0.0;
            keys[k] = {orderedBits(feasible ? objectiveValues[k] : violationValues[k]),
                       feasible ? 0 : 1, k};
        }
        varno::selectByKeys(count, mu, keys, order, selectionPositions, selectionKeyScratch);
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

double OptMethodSelfAdaptiveEvolutionImpl::drawStepFactor(std::uint64_t& x) {
    static const StepFactorBounds bounds = makeStepFactorBounds();
    constexpr int kDraws = 2 * kFactorTriesPerBatch;
    static const Rand48::Jump lane[kDraws] = {
        Rand48::jumpOf(1), Rand48::jumpOf(2), Rand48::jumpOf(3), Rand48::jumpOf(4),
        Rand48::jumpOf(5), Rand48::jumpOf(6), Rand48::jumpOf(7), Rand48::jumpOf(8)};
    for (;;) {
        // Try i takes its x from draw 2 i and its second value from draw 2 i + 1.
        std::uint64_t draw[kDraws];
        for (int i = 0; i < kDraws; ++i) draw[i] = Rand48::advance(x, lane[i]);
        bool zero = false;
        for (int i = 0; i < kFactorTriesPerBatch; ++i) zero |= draw[2 * i] == 0;
        if (zero) return drawStepFactorInOrder(x);
        double xs[kFactorTriesPerBatch];
        double ts[kFactorTriesPerBatch];
        unsigned open = 0;  // bit i: try i is not rejected by its bucket's largest value
        for (int i = 0; i < kFactorTriesPerBatch; ++i) {
            xs[i] = Rand48::toUniform(draw[2 * i]);
            ts[i] = Rand48::toUniform(draw[2 * i + 1]) * xs[i];
            open |= unsigned(ts[i] <= bounds.above[draw[2 * i] >> kFactorBucketShift]) << i;
        }
        while (open != 0) {
            const int i = __builtin_ctz(open);
            open &= open - 1;
            const double y = -std::log(xs[i]);
            bool accepted = ts[i] <= bounds.below[draw[2 * i] >> kFactorBucketShift];
            if (!accepted) {
                const double bound = kStepFactorAcceptance * (y * y);
                accepted = ts[i] <= bound * std::exp(-(y * y));
            }
            if (accepted) {
                x = draw[2 * i + 1];
                return y;
            }
        }
        x = draw[kDraws - 1];
    }
}

void OptMethodSelfAdaptiveEvolutionImpl::gatherParentColumns() {
    const std::size_t mu = static_cast<std::size_t>(runSizes.mu);
    for (std::size_t p = 0; p < mu; ++p) {
        const double* row = designs[p];
        for (int j = 0; j < numberOfVariables; ++j) parentColumns[j * mu + p] = row[j];
    }
}

void OptMethodSelfAdaptiveEvolutionImpl::beginBuild(PreparedBuild& b, std::uint64_t start) {
    const int mu = runSizes.mu;
    const int rho = runSizes.rho;
    b.start = start;
#ifdef VARNO_RAND48_WIDE
    if (wideKernels) {
        std::uint64_t state = start;
        drawIndicesWide(b.parentIndices, rho, mu, state);
    } else
#endif
    {
        double* u = drawBuffer;
        Rand48::fillUniformFrom(start, u, rho);
        for (int r = 0; r < rho; ++r) b.parentIndices[r] = static_cast<int>(u[r] * mu);
    }
    b.directionStart = Rand48::advance(start, parentsJump);
    b.factor = drawStepFactor(b.directionStart);
    b.pickState = Rand48::advance(b.directionStart, variablesJump);
    b.parentSum = 0.0;
    b.picked = 0;
    b.summed = 0;
}

void OptMethodSelfAdaptiveEvolutionImpl::pickParents(PreparedBuild& b, int end) {
    const std::size_t mu = static_cast<std::size_t>(runSizes.mu);
    const int rho = runSizes.rho;
    std::uint64_t state = b.pickState;
    for (int start = b.picked; start < end; start += kRecombinationBlock) {
        const int count = std::min(end - start, kRecombinationBlock);
        int* pick = b.picks + start;
#ifdef VARNO_RAND48_WIDE
        if (wideKernels) {
            // The indices first, then the parents they name (a vector gather is slower).
            drawIndicesWide(pick, count, rho, state);
            for (int j = 0; j < count; ++j) pick[j] = b.parentIndices[pick[j]];
        } else
#endif
        {
            double u[kRecombinationBlock];
            state = Rand48::fillUniformFrom(state, u, count);
            for (int j = 0; j < count; ++j) pick[j] = b.parentIndices[static_cast<int>(u[j] * rho)];
        }
        if (prefetchParents) {
            const double* column = parentColumns + static_cast<std::size_t>(start) * mu;
            for (int j = 0; j < count; ++j) __builtin_prefetch(column + j * mu + pick[j]);
        }
    }
    b.pickState = state;
    b.picked = std::max(b.picked, end);
}

void OptMethodSelfAdaptiveEvolutionImpl::sumParents(PreparedBuild& b, int end) {
    double s = b.parentSum;
    for (int r = b.summed; r < end; ++r) s += stepwidths[b.parentIndices[r]];
    b.parentSum = s;
    b.summed = std::max(b.summed, end);
}

void OptMethodSelfAdaptiveEvolutionImpl::buildOffspringRows() {
    const int n = numberOfVariables;
    const int mu = runSizes.mu;
    const int rho = runSizes.rho;
    const double alpha = stepwidthMutationFactor;
    const int lastRow = numberOfRows - 1;
    PreparedBuild* current = &prepared[0];
    PreparedBuild* next = &prepared[1];
    beginBuild(*current, random->getState());
    pickParents(*current, n);
    sumParents(*current, rho);
    int build = 1;
    for (int k = mu; k < lastRow;) {
        // The step width as buildOffspring forms it.
        double s = current->parentSum;
        s /= rho;
        if (k % 2 == 1)
            s *= alpha;
        else
            s /= alpha;
        const double stepwidth = s * current->factor;
        // The next build starts 2 n draws after the step factor, inside or not. Its
        // recombination draws and its parents' sum are computed along with the blocks of this
        // one (the sum is one chain of dependent additions, which the blocks' work overlaps),
        // and the parents' values it takes are asked for a build ahead.
        beginBuild(*next, Rand48::advance(Rand48::advance(current->directionStart, variablesJump),
                                          variablesJump));
        const bool lastBuild = build >= offspringBuildLimit;
        double* offspring = streamOffspring ? offspringScratch : designs[k];
        bool inside = true;
        std::uint64_t directionState = current->directionStart;
        for (int start = 0; start < n && inside; start += kRecombinationBlock) {
            const int count = std::min(n - start, kRecombinationBlock);
            pickParents(*next, start + count);
            sumParents(*next, static_cast<int>(static_cast<std::int64_t>(start + count) * rho / n));
            const double* column = parentColumns + static_cast<std::size_t>(start) * mu;
            const int* pick = current->picks + start;
            double* out = offspring + start;
#ifdef VARNO_RAND48_WIDE
            if (wideKernels) {
                inside = !recombineWide(out, column, pick, count, static_cast<std::size_t>(mu),
                                        stepwidth, rootN, directionState) ||
                         lastBuild;
                continue;
            }
#endif
            double step[kRecombinationBlock];
            directionState = Rand48::fillUniformFrom(directionState, step, count);
            formSteps(step, count, stepwidth, rootN);
            for (int j = 0; j < count; ++j)
                out[j] = column[static_cast<std::size_t>(j) * mu + pick[j]] + step[j];
            inside = lastBuild || !anyOutside(out, count);
        }
        pickParents(*next, n);
        sumParents(*next, rho);
        if (inside) {
            stepwidths[k] = stepwidth;
            if (lastBuild)
                for (int j = 0; j < n; ++j)
                    offspring[j] = std::min(1.0, std::max(-1.0, offspring[j]));
            if (streamOffspring) streamRow(designs[k], offspring, n);
            ++k;
            build = 1;
        } else {
            ++build;
        }
        std::swap(current, next);
    }
    // The last row draws a coin before its step factor; it is built from where the prepared
    // build would have started.
    random->setState(current->start);
    buildOffspring(lastRow);
}

void OptMethodSelfAdaptiveEvolutionImpl::buildOffspring(int k) {
    static const Rand48::Jump oneStep = Rand48::jumpOf(1);
    const int n = numberOfVariables;
    const int mu = runSizes.mu;
    const int rho = runSizes.rho;
    const double alpha = stepwidthMutationFactor;
    const bool lastRow = k == numberOfRows - 1;
    double* offspring = streamOffspring ? offspringScratch : designs[k];
    std::uint64_t state = random->getState();
    for (int build = 1;; ++build) {
        // A build's draws, in the order of the sequence: rho for the parents, the last row's
        // coin, the step factor's tries, n for the direction and n for the recombination (a
        // build that fails passes over the rest of them). Each part is computed from the state
        // where it starts (by a jump over the parts before it), so the parts need not be
        // computed in that order.
        const std::uint64_t parentsStart = state;
        std::uint64_t factorStart = Rand48::advance(parentsStart, parentsJump);

        // Parents are drawn with replacement; the offspring starts from their mean step width.
        // The sum is one chain of dependent additions: the step factor, which needs none of
        // it, is drawn after it and runs while it completes.
        double* u = drawBuffer;
        Rand48::fillUniformFrom(parentsStart, u, rho);
        double s = 0.0;
        for (int r = 0; r < rho; ++r) {
            parentIndices[r] = static_cast<int>(u[r] * mu);
            s += stepwidths[parentIndices[r]];
        }
        double coin = 0.0;
        if (lastRow) {
            factorStart = Rand48::advance(factorStart, oneStep);
            coin = Rand48::toUniform(factorStart);
        }
        std::uint64_t directionStart = factorStart;
        const double factor = drawStepFactor(directionStart);
        std::uint64_t recombinationState = Rand48::advance(directionStart, variablesJump);
        state = Rand48::advance(recombinationState, variablesJump);
        s /= rho;
        // Half of the offspring enlarge the step width and half shrink it (odd rows enlarge);
        // the last row, which has no partner when lambda is odd, decides at random.
        if (lastRow) {
            if (kHalf > coin)
                s *= alpha;
            else
                s /= alpha;
        } else if (k % 2 == 1) {
            s *= alpha;
        } else {
            s /= alpha;
        }
        const double stepwidth = s * factor;
        // Discrete recombination: every coordinate comes from one of the chosen parents, plus
        // its step (stepwidth d_j) / sqrt(n). A coordinate outside the cube dooms the build
        // (unless it is the last one allowed); the blocks after it are not computed.
        const bool lastBuild = build >= offspringBuildLimit;
        bool inside = true;
        std::uint64_t directionState = directionStart;
        for (int start = 0; start < n && inside; start += kRecombinationBlock) {
            const int count = std::min(n - start, kRecombinationBlock);
            double step[kRecombinationBlock];
            double pick[kRecombinationBlock];
            directionState = Rand48::fillUniformFrom(directionState, step, count);
            recombinationState = Rand48::fillUniformFrom(recombinationState, pick, count);
            formSteps(step, count, stepwidth, rootN);
            const double* column = parentColumns + static_cast<std::size_t>(start) * mu;
            double* out = offspring + start;
            for (int j = 0; j < count; ++j) {
                const int p = parentIndices[static_cast<int>(pick[j] * rho)];
                out[j] = column[static_cast<std::size_t>(j) * mu + p] + step[j];
            }
            inside = lastBuild || !anyOutside(out, count);
        }
        if (!inside) continue;
        stepwidths[k] = stepwidth;
        if (lastBuild)
            for (int j = 0; j < n; ++j) offspring[j] = std::min(1.0, std::max(-1.0, offspring[j]));
        if (streamOffspring) streamRow(designs[k], offspring, n);
        random->setState(state);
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
