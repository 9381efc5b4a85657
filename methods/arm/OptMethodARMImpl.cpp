/*
 * Searches for an optimum by sampling a box, fitting a model to the samples, optimizing on that
 * model and moving the box to the point found. search drives the loop: evaluateSamples fills
 * points and the response arrays, ModelTaylor is fitted to them, searchModel writes its optimum to
 * points[0], and updateRegion turns that into the next centre and edges. The object is also the
 * caller of the inner NLPQL runs, whose designs evaluate answers from the model instead of the
 * real problem. The steps communicate through member arrays, so their order in the loop is fixed.
 */
#include "methods/arm/OptMethodARMImpl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>

#include "base/array_utils.h"
#include "framework/latin_hypercube.h"
#include "framework/status_codes.h"
#include "methods/arm/arm_region.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblem.h"

namespace {

// Initial region edge of every variable as a fraction of its range.
constexpr double kDefaultWindow = 0.1;
// The inner search ends after this many NLPQL runs in a row without a better model optimum
// (the run that set the record included), so every iteration makes at least this many runs.
constexpr int kInnerRunsPerImprovement = 10;
// latinHypercube takes a seed, but draws from the method's existing generator.
constexpr int kUnusedLatinHypercubeSeed = 1;
// Status under which the model leaves a response value out of its fit.
constexpr unsigned char kUnusableForFit = 1;

constexpr const char* kMessageInvalidWindow = "Invalid window for variable %d";

}  // namespace

// Each condition states what must hold rather than what is wrong, so a NaN parameter, for which
// every one of these comparisons is false, is rejected too.
const OptMethodARMImpl::Rule OptMethodARMImpl::kRules[kNumberOfRules] = {
    {kStatusArmMaximumIterations,
     [](const OptMethodARMImpl& a) { return a.maximumNumberOfIterations >= 1; }},
    {kStatusArmMinimumImprovement,
     [](const OptMethodARMImpl& a) { return a.minimumImprovement >= 0.0; }},
    {kStatusArmImprovementSpan,
     [](const OptMethodARMImpl& a) { return a.numberOfIterationsForImprovementCheck >= 1; }},
    {kStatusArmBatchSize, [](const OptMethodARMImpl& a) { return a.batchSize >= 2; }},
    {kStatusArmModelOrder,
     [](const OptMethodARMImpl& a) { return a.modelOrder == 1 || a.modelOrder == 2; }},
    {kStatusArmContraction,
     [](const OptMethodARMImpl& a) { return a.contraction >= 0.5 && a.contraction < 1.0; }},
    {kStatusArmOscillation,
     [](const OptMethodARMImpl& a) { return a.oscillation >= 0.5 && a.oscillation <= 0.7; }},
    {kStatusArmPanning,
     [](const OptMethodARMImpl& a) { return a.panning > 0.0 && a.panning <= 1.0; }},
};

OptMethodARMImpl::OptMethodARMImpl(OptMethodCaller* caller, OptOptimizationProblem* problem)
    : OptBaseMethodImpl(caller, problem) {
    // The member is tested, not the parameter that hides it. The windows are allocated here rather
    // than in run(), so that setWindow can store into them before the first run.
    if (this->problem != nullptr) {
        numberOfVariables = this->problem->getNumberOfVariables();
        windows = varno::allocArray<double>(numberOfVariables, kDefaultWindow);
    }
}

OptMethodARMImpl::~OptMethodARMImpl() {
    releaseRunData();
    varno::freeArray(windows);
    delete batch;
}

int OptMethodARMImpl::setTimeLimit(const int& limit) {
    timeLimit = limit;
    return kStatusOk;
}

// Kept out of the rule table because it needs the variable's index, both to find the value and for
// the message. A NaN window fails both comparisons and is reported.
int OptMethodARMImpl::validateWindow(int variable) {
    const double w = windows[variable];
    if (w > 0.0 && w <= 1.0) return kStatusOk;
    return logging.report(kStatusArmWindow, kMessageInvalidWindow, variable);
}

int OptMethodARMImpl::setRandomSeed(const int& seed) {
    randomSeed = seed;
    return kStatusOk;
}

int OptMethodARMImpl::setMaximumNumberOfIterations(const int& count) {
    // The validation reads the member, not the argument, so it is handed over as a callable that
    // can run once the new value is stored. The setters below follow the same pattern.
    return setParameter(maximumNumberOfIterations, count,
                        [&] { return validate(kMaximumIterationsRule); });
}

int OptMethodARMImpl::setMinimumImprovement(const double& improvement) {
    return setParameter(minimumImprovement, improvement,
                        [&] { return validate(kMinimumImprovementRule); });
}

int OptMethodARMImpl::setNumberOfIterationsForImprovementCheck(const int& count) {
    return setParameter(numberOfIterationsForImprovementCheck, count,
                        [&] { return validate(kImprovementSpanRule); });
}

int OptMethodARMImpl::setBatchSize(const int& size) {
    return setParameter(batchSize, size, [&] { return validate(kBatchSizeRule); });
}

int OptMethodARMImpl::setModelOrder(const int& order) {
    return setParameter(modelOrder, order, [&] { return validate(kModelOrderRule); });
}

int OptMethodARMImpl::setContraction(const double& factor) {
    return setParameter(contraction, factor, [&] { return validate(kContractionRule); });
}

int OptMethodARMImpl::setOscillation(const double& factor) {
    return setParameter(oscillation, factor, [&] { return validate(kOscillationRule); });
}

int OptMethodARMImpl::setPanning(const double& factor) {
    return setParameter(panning, factor, [&] { return validate(kPanningRule); });
}

int OptMethodARMImpl::setWindow(const int& variable, const double& window) {
    // Without a problem there are no windows: every index is out of range.
    if (variable < 0 || variable >= numberOfVariables)
        return logging.report(kStatusIndexOutOfRange, kMessageInvalidVariableIndex, variable);
    return setParameter(windows[variable], window, [&] { return validateWindow(variable); });
}

int OptMethodARMImpl::check() {
    // The problem is dereferenced only after this test has passed. The first failure ends the
    // check, so later ones stay unreported until it is cured.
    if (int status = checkCallerAndProblem(logging)) return status;
    int status = problem->checkProblem();
    if (status != kStatusOk) return status;
    status = varno::applyRules(kRules, *this, logging);
    if (status != kStatusOk) return status;
    for (int j = 0; j < numberOfVariables; ++j) {
        status = validateWindow(j);
        if (status != kStatusOk) return status;
    }
    return kStatusOk;
}

OptMethodBatch* OptMethodARMImpl::getResult() {
    // bestDesign exists only once a run has allocated its arrays, so there is no result before
    // that.
    if (batch == nullptr || bestDesign == nullptr) return nullptr;
    return batch->holdSingleDesign(bestDesign);
}

// Frees what belongs to one run; windows and batch outlive it. The row counts come from
// allocatedRows and not from batchSize, which a setter may have changed since: after a run with 10
// designs and setBatchSize(20), there are still 10 rows to free. The count is therefore cleared
// last.
void OptMethodARMImpl::releaseRunData() {
    varno::freeArray(improvementHistory);
    delete random;
    random = nullptr;
    varno::freeArray(previousMove);
    varno::freeArray(move);
    varno::freeArray(previousCenter);
    varno::freeArray(center);
    varno::freeArray(bestDesign);
    varno::freeArray(regionSize);
    varno::freeRows(points, allocatedRows);
    varno::freeArray(regionLow);
    varno::freeArray(regionHigh);
    varno::freeRows(responseValues, allocatedRows);
    varno::freeRows(responseStatuses, allocatedRows);
    delete model;
    model = nullptr;
    varno::freeArray(modelInput);
    varno::freeArray(modelOutput);
    allocatedRows = 0;
}

void OptMethodARMImpl::allocateRunData() {
    const int n = numberOfVariables;
    // Set before the first allocation, so that a release after a failure halfway knows how many
    // rows to free.
    allocatedRows = batchSize;
    previousMove = varno::allocArray<double>(n);
    move = varno::allocArray<double>(n);
    previousCenter = varno::allocArray<double>(n);
    center = varno::allocArray<double>(n);
    bestDesign = varno::allocArray<double>(n);
    regionSize = varno::allocArray<double>(n);
    points = varno::allocRows<double>(batchSize, n);
    regionLow = varno::allocArray<double>(n);
    regionHigh = varno::allocArray<double>(n);
    responseValues = varno::allocRows<double>(batchSize, numberOfResponses);
    responseStatuses = varno::allocRows<unsigned char>(batchSize, numberOfResponses);
    modelInput = varno::allocArray<double>(n);
    modelOutput = varno::allocArray<double>(numberOfResponses);
}

int OptMethodARMImpl::run() {
    // search frees nothing when it returns, which keeps bestDesign readable for getResult after
    // the run. The arrays go at the start of the next run or in the destructor.
    return guardRun(
        logging, [this] { return search(); }, [this] { releaseRunData(); });
}

int OptMethodARMImpl::search() {
    int status = check();
    // An invalid setting returns before the previous run's data is released.
    if (status != kStatusOk) return status;
    startClock();
    releaseRunData();

    const int n = numberOfVariables;
    // Response 0 is the objective and response k + 1 belongs to constraint k, so a problem with 2
    // constraints has 3 responses.
    numberOfResponses = problem->getNumberOfConstraints() + 1;
    iteration = 1;
    numberOfEvaluations = 0;
    allocateRunData();
    for (int j = 0; j < n; ++j) {
        // The start design serves as the first region's centre and as the reference point in
        // points[0], which evaluateSamples reads. With the default window of 0.1 the edge is 0.2,
        // so a start at 0.3 gives the region 0.2 to 0.4.
        const double s = problem->getVariable(j)->getNormalizedStart();
        center[j] = s;
        points[0][j] = s;
        regionSize[j] = 2 * windows[j];  // a window of 1 covers the whole range [-1, 1]
    }
    if (minimumImprovement != 0.0) {
        // The length is fixed for the whole run, so a span changed from the callback cannot
        // outgrow the array. A length of 0 marks the test as switched off.
        improvementHistoryLength = std::max(numberOfIterationsForImprovementCheck, 1);
        improvementHistory = varno::allocArray<double>(improvementHistoryLength);
    } else {
        improvementHistoryLength = 0;
    }
    random = new Rand48(randomSeed);
    if (batch == nullptr) batch = new OptMethodBatchImpl(this, n, numberOfResponses);

    // Iteration 1 is this sample around the start design. With an iteration limit of 1 the run
    // ends right after it, without fitting a model.
    if (evaluateSamples()) return logging.reportStatus(kStatusInterrupted);
    for (;;) {
        // The time limit is tested first, so it decides the status when both limits are reached
        // together.
        if (timeLimitReached()) return logging.reportStatus(kStatusTimeLimit);
        if (iteration == maximumNumberOfIterations)
            return logging.reportStatus(kStatusArmIterationLimit);
        const int h = improvementHistoryLength;
        if (h != 0) {
            // With h = 5, iterations 1 to 5 only fill the history. At iteration 6 entry 0 holds
            // the best objective after iteration 1, and the first test compares the two.
            if (iteration > h && improvementTestFails())
                return logging.reportStatus(kStatusArmInsufficientImprovement);
            // Entry 0 is always the best objective h iterations before the current one.
            std::copy(improvementHistory + 1, improvementHistory + h, improvementHistory);
            improvementHistory[h - 1] = bestObjective;
        }
        ++iteration;

        // The fit sees only the latest batch, since each evaluation overwrites the rows of the one
        // before. It has to precede searchModel, which replaces points[0], the first row of the
        // fit. The model is held in a member, so that releaseRunData can free it if the search
        // throws.
        model = new ModelTaylor(numberOfVariables, numberOfResponses, allocatedRows, points,
                                responseValues, responseStatuses, modelOrder);
        searchModel();
        delete model;
        model = nullptr;

        updateRegion();
        if (evaluateSamples()) return logging.reportStatus(kStatusInterrupted);
    }
}

// Samples the current region around points[0] and evaluates the batch; true when the run has to
// stop. It also sets regionLow and regionHigh, which the next searchModel uses as its bounds.
bool OptMethodARMImpl::evaluateSamples() {
    const int n = numberOfVariables;
    // The batch size the run started with: a setter called from the callback must not
    // outgrow the arrays of this run.
    const int designs = allocatedRows;
    const int samples = designs - 1;
    // The batch grows first: nothing that may fail comes between the sample and its release.
    batch->resize(designs);
    double** lhs = latinHypercube(n, samples, kUnusedLatinHypercubeSeed, random);
    for (int j = 0; j < n; ++j) {
        double x = points[0][j];
        batch->setNormalizedValue(j, 0, x);  // design 0 is the reference point itself
        const double half = regionSize[j] / 2;
        // From here on x is the centre of the region, which may differ from the reference point;
        // design 0 and points[0] keep the latter. With a centre of 0.3, an edge of 0.2 and a
        // sample value of 0.5, the coordinate is 0.3 + 0.2 * 0.5 / 2 = 0.35.
        x = varno::clampRegionCenter(x, regionSize[j]);
        regionLow[j] = x - half;
        regionHigh[j] = x + half;
        for (int k = 0; k < samples; ++k) {
            // Rounding must not carry a design past the cube, where a discrete variable would
            // map outside its values.
            const double y = x + regionSize[j] * lhs[k][j] / 2;
            points[k + 1][j] = std::min(varno::kCubeHigh, std::max(varno::kCubeLow, y));
            batch->setNormalizedValue(j, k + 1, points[k + 1][j]);
        }
    }
    varno::freeRows(lhs, samples);
    // Counted before the evaluation, so a callback that asks for the count finds the running batch
    // included.
    numberOfEvaluations += designs;
    logging.log("Starting iteration %d", iteration);

    return evaluateBatch(batch, StopAnswers::kAnyNonZero);
}

bool OptMethodARMImpl::improvementTestFails() {
    const double reference = improvementHistory[0];
    double improvement = 0.0;
    const bool sufficient =
        varno::improvementSufficient(reference, bestObjective, minimumImprovement, &improvement);
    // A reference of 0 gives no base for a relative improvement, so no figure is logged; the
    // verdict still comes from improvementSufficient.
    if (reference != 0.0)
        logging.log("Improvement in %d iterations = %lg", improvementHistoryLength, improvement);
    return !sufficient;
}

// Looks for the model's optimum inside the region with NLPQL runs from random starts and leaves
// the best point in points[0]. If no run sets a record, points[0] keeps the old reference point.
void OptMethodARMImpl::searchModel() {
    const int n = numberOfVariables;
    const int m = numberOfResponses - 1;
    double fb = DBL_MAX;
    double vb = DBL_MAX;
    int counter = kInnerRunsPerImprovement;
    while (counter != 0) {
        // Owned here, so that an allocation failure inside an inner run frees them.
        std::unique_ptr<OptOptimizationProblem> inner(createOptimizationProblem(n, m));
        if (inner == nullptr) throw std::bad_alloc();
        for (int j = 0; j < n; ++j) {
            const double u = random->uniform();
            const double start = regionLow[j] + u * (regionHigh[j] - regionLow[j]);
            // The start is kept in modelInput as well, where the fallback prediction below expects
            // it.
            modelInput[j] = start;
            // The inner problem takes the outer normalized coordinates as its plain variable
            // values, bounded by the region. That is why evaluate can pass doubleValue to the
            // model without any mapping.
            inner->setVariable(j,
                               createOptMethodVarDoubleLowHigh(regionLow[j], regionHigh[j], start));
        }
        for (int k = 0; k < m; ++k) {
            const OptMethodConstrImpl* c = problem->getConstraint(k);
            inner->setConstraint(k, varno::createConstraint(c->getKind(), c->getValue()));
        }

        // A region narrower than round-off has low == high, which no variable accepts; NLPQL
        // would then stop at its check without a result, so the model is read at the start.
        const auto* innerImpl = dynamic_cast<const OptOptimizationProblemImpl*>(inner.get());
        bool predicted = false;
        if (innerImpl != nullptr && innerImpl->checkProblem() == kStatusOk) {
            // This method is the caller, so the run's evaluations arrive in evaluate. The run is
            // destroyed at the end of this block, before the inner problem it refers to.
            std::unique_ptr<OptMethodNLPQL> nlpql(createOptMethodNLPQL(this, inner.get()));
            if (nlpql != nullptr) {
                nlpql->run();  // a failed or unfinished run still competes with its last point
                OptMethodBatch* result = nlpql->getResult();
                if (result != nullptr && result->getNumberOfDesigns() > 0) {
                    // The result is evaluated once more because modelInput and modelOutput hold
                    // whatever point the run asked for last, which need not be its result.
                    evaluate(result);  // leaves the point in modelInput, its values in modelOutput
                    predicted = true;
                }
            }
        }
        if (!predicted) model->predict(modelInput, modelOutput);

        const double f = modelOutput[0];
        double v = 0.0;
        for (int k = 0; k < m; ++k)
            v += problem->getConstraint(k)->violationRatio(modelOutput[k + 1]);
        if (isBetter(f, v, fb, vb)) {
            fb = f;
            vb = v;
            // The reset is followed by the decrement below, so the run with the record counts as
            // the first of the ten. If run 4 sets the last record, the counter drops to 9 there
            // and reaches 0 after run 13.
            counter = kInnerRunsPerImprovement;
            std::copy(modelInput, modelInput + n, points[0]);
        }
        --counter;
    }
}

// Both copies into the previous arrays must come before the new values are written, or the
// comparison of the old with the new direction would be lost.
void OptMethodARMImpl::updateRegion() {
    const int n = numberOfVariables;
    std::copy(center, center + n, previousCenter);
    std::copy(points[0], points[0] + n, center);
    std::copy(move, move + n, previousMove);
    for (int j = 0; j < n; ++j) {
        // The move is measured against the edge the region had during this iteration, so it is
        // computed before the edge shrinks. A factor of 0.6 then takes an edge of 0.2 to 0.12.
        move[j] = varno::regionMove(previousCenter[j], center[j], regionSize[j]);
        regionSize[j] *=
            varno::regionShrinkFactor(previousMove[j], move[j], contraction, oscillation, panning);
    }
}

// Copies the responses into row `design`, the same row that holds the design's coordinates in
// points, since the fit pairs the two by index.
void OptMethodARMImpl::designEvaluated(const int& design, const double&, const double&) {
    for (int r = 0; r < numberOfResponses; ++r) {
        const double value = *batch->responseValue(r, design);
        responseValues[design][r] = value;
        responseStatuses[design][r] = static_cast<unsigned char>(*batch->responseStatus(r, design));
        // A NaN or infinite value would spoil the whole least-squares fit of its response;
        // like a failed one it is left out (processBatch already counts NaN as failed).
        if (!std::isfinite(value)) responseStatuses[design][r] = kUnusableForFit;
    }
}

void OptMethodARMImpl::newBestDesign(const int& design) {
    // Taken from points in normalized coordinates, while the row still holds the evaluated design;
    // searchModel later overwrites row 0. The best design is thus one that was really evaluated,
    // not a model prediction.
    std::copy(points[design], points[design] + numberOfVariables, bestDesign);
}

// Answers an inner NLPQL run from the fitted model, so these designs do not add to
// numberOfEvaluations. After the call modelInput and modelOutput hold the last design of the
// batch, which searchModel relies on.
int OptMethodARMImpl::evaluate(OptMethodBatch* modelBatch) {
    const int designs = modelBatch->getNumberOfDesigns();
    for (int i = 0; i < designs; ++i) {
        for (int j = 0; j < numberOfVariables; ++j) modelInput[j] = *modelBatch->doubleValue(j, i);
        model->predict(modelInput, modelOutput);
        for (int r = 0; r < numberOfResponses; ++r)
            *modelBatch->responseValue(r, i) = modelOutput[r];
    }
    return 0;
}

int OptMethodARMImpl::evaluateGradients(OptMethodBatch*) { return 1; }

OptMethodARM* createOptMethodARM(OptMethodCaller* caller, OptOptimizationProblem* problem) {
    return varno::createNoThrow<OptMethodARMImpl>(caller, problem);
}
