/*
 * Loads a mixed-integer problem into the solver's block order and advances its search one request
 * at a time. initialize sorts the variables into positions and fills the per-position arrays that
 * the axis helpers read, while setParameters fills the settings. The first iterate call prepares
 * the search, and later calls resume the state machine until it wants values, ends or fails.
 * Between calls the owner evaluates the points read through requestPoint and hands the results
 * back through storeResponse. getBestPoint maps the best point back to problem order through
 * positionOf.
 */
#include "methods/mip/SqpBasedMip.h"

#include <cmath>
#include <new>

#include "methods/mip/mip_files.h"
#include "methods/mip/mip_messages.h"
#include "methods/mip/mip_search_states.h"

using namespace varno;

namespace {
// Blocks of the solver's position order; see the class comment.
enum Block {
    // The numeric order matters: initializeFromModel lays the blocks out by it, so reordering the
    // names moves every position.
    kBlockString,
    kBlockList,
    kBlockGrid,
    kBlockRelaxList,
    kBlockRelaxGrid,
    kBlockContinuous,
    kBlockCount
};

// Strings and continuous variables ignore the relaxable flag; lists and grids split on it, which
// puts the relaxable ones behind the non-relaxable discrete positions.
Block blockOf(const MipVariable& v) {
    switch (v.kind) {
        case MipVariableClass::kString:
            return kBlockString;
        case MipVariableClass::kList:
            return v.relaxable ? kBlockRelaxList : kBlockList;
        case MipVariableClass::kGrid:
            return v.relaxable ? kBlockRelaxGrid : kBlockGrid;
        case MipVariableClass::kContinuous:
        default:
            return kBlockContinuous;
    }
}

// A non-relaxable list variable starts on the list value nearest to its start; half-way goes
// to the upper value. A start outside the list's range (or not a number) stays and fails the
// preparation.
double nearestListStart(const std::vector<double>& values, double start) {
    // Written as a negation so that a NaN start, for which the comparisons are false, also returns
    // unchanged.
    if (values.empty() || !(values.front() <= start && start <= values.back())) return start;
    size_t k = 0;
    while (k + 1 < values.size() && values[k] < start) ++k;
    if (k == 0) return values[0];
    const double below = values[k - 1];
    const double above = values[k];
    // With values 1, 2, 4 and start 3 the loop stops at k = 2, both distances are 1, and the
    // strict comparison picks 4.
    return (start - below < above - start) ? below : above;
}
}  // namespace

SqpBasedMip::SqpBasedMip(const char* workingDirectory) {
    setParameters(MipParameters());
    // The directory has to be set before temporary files are removed, or the removal would not
    // look there.
    files.setDirectory(workingDirectory);
    // The subproblem keeps a pointer to this object's own member, so the solver must stay at one
    // address.
    subproblem.files = &files;
    removeTemporaryFiles();
}

SqpBasedMip::~SqpBasedMip() {}

int SqpBasedMip::solveSubproblemStep() { return subproblem.solveSubproblemStep(pending); }

int SqpBasedMip::solveQuadraticModel() { return model.solve(*this); }

const char* SqpBasedMip::messageFor(int code) { return mipMessageFor(code); }

void SqpBasedMip::removeTemporaryFiles() const { removeSubproblemFiles(files); }

// Turns a failed allocation into result 1, so the caller sees no bad_alloc; the arrays may then be
// partly filled.
int SqpBasedMip::initialize(const MipModel& model) {
    try {
        return initializeFromModel(model);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

int SqpBasedMip::initializeFromModel(const MipModel& model) {
    const int n = static_cast<int>(model.variables.size());
    const int m = static_cast<int>(model.constraints.size());
    numberOfVariables = n;
    numberOfConstraints = m;

    int blockSize[kBlockCount] = {0, 0, 0, 0, 0, 0};
    for (const MipVariable& v : model.variables) ++blockSize[blockOf(v)];
    numberOfStrings = blockSize[kBlockString];
    numberOfNonRelaxableType1 = blockSize[kBlockString] + blockSize[kBlockList];
    // Type 1 positions need not be contiguous, because the non-relaxable grid block lies between
    // the two list blocks; isType1 therefore tests valueSetOf instead of comparing with this
    // count.
    numberOfType1 = numberOfNonRelaxableType1 + blockSize[kBlockRelaxList];
    numberOfRelaxableType1 = blockSize[kBlockRelaxList];
    numberOfType2 = blockSize[kBlockGrid] + blockSize[kBlockRelaxGrid];
    numberOfRelaxableType2 = blockSize[kBlockRelaxGrid];
    numberOfDiscrete = numberOfType1 + numberOfType2;
    numberOfRelaxable = numberOfRelaxableType1 + numberOfRelaxableType2;

    // First position of every block in the final order 1, 2, 3, 4, 5, 6.
    int next[kBlockCount];
    next[0] = 0;
    // Sizes 1, 0, 2, 0, 0, 3 give the starts 0, 1, 1, 3, 3, 3; an empty block shares its start
    // with the next one.
    for (int b = 1; b < kBlockCount; ++b) next[b] = next[b - 1] + blockSize[b - 1];

    lower.assign(n, 0.0);
    upper.assign(n, 0.0);
    start.assign(n, 0.0);
    step.assign(n, 1.0);
    valueSetOf.assign(n, -1);
    positionOf.assign(n, 0);
    truncateOnOutput.assign(n, false);
    stringOffset.assign(n, 0);
    isStringVariable.assign(n, false);
    wholeNumber.assign(n, false);
    valueSetSize.clear();
    valueSets.clear();

    for (int i = 0; i < n; ++i) {
        const MipVariable& v = model.variables[i];
        const Block block = blockOf(v);
        // Taking and advancing the block's counter keeps the variables of one block in problem
        // order.
        const int p = next[block]++;
        positionOf[i] = p;
        truncateOnOutput[i] = v.truncateOnOutput;
        isStringVariable[i] = block == kBlockString;
        lower[p] = v.lower;
        upper[p] = v.upper;
        step[p] = v.step;
        start[p] = v.start;
        wholeNumber[p] = block == kBlockRelaxGrid && v.wholeNumbers;
        if (block == kBlockString || block == kBlockList || block == kBlockRelaxList) {
            valueSetOf[p] = static_cast<int>(valueSets.size());
            valueSets.push_back(v.values);
            valueSetSize.push_back(static_cast<int>(v.values.size()));
            // Strings and relaxable lists keep the start as given.
            if (block == kBlockList) start[p] = nearestListStart(v.values, v.start);
        }
    }
    numberOfValueSets = static_cast<int>(valueSets.size());

    constraintBound.assign(m, 0.0);
    constraintSign.assign(m, 1);
    constraintEquality.assign(m, 0);
    for (int j = 0; j < m; ++j) {
        constraintBound[j] = model.constraints[j].bound;
        constraintSign[j] = model.constraints[j].sign;
        constraintEquality[j] = model.constraints[j].equality ? 1 : 0;
    }
    responseConstraint.assign(m + 1, -1);
    for (int j = 0; j < m; ++j) responseConstraint[j] = j;
    responseConstraint[m] = -1;

    pending.numberOfVariables = n;
    pending.numberOfConstraints = m;
    subproblem.wholeNumber = wholeNumber;
    const int status =
        subproblem.initialize(n, m, constraintBound.data(), constraintEquality.data());
    return status == 0 ? 0 : 1;
}

void SqpBasedMip::setParameters(const MipParameters& p) {
    settings.relaxedStart = p.relaxedStart;
    settings.neighbourhoodOnly = !p.quadraticModel;
    settings.maximumNumberOfIterations = p.maximumNumberOfIterations;
    settings.relativeImprovement = p.relativeImprovement;
    settings.nonRelaxableNeighbours = p.nonRelaxableNeighbours;
    settings.cacheSubproblems = p.cacheSubproblems;
    settings.tolerance = p.tolerance;
    settings.maximumNumberOfSqpIterations = p.maximumNumberOfSqpIterations;
    settings.gradientMethod = p.gradientMethod;
    settings.machinePrecision = std::fabs(p.machinePrecision);
    settings.mixedDerivatives = p.mixedDerivatives;
    // Uses the constraint count held at this moment, so a call made before initialize, as in the
    // constructor, yields a margin of 0.
    settings.feasibilityMargin = 10.0 * numberOfConstraints * p.tolerance;
    settings.cacheRows = kCacheRowsInMemory;
    settings.historyPageSize = kHistoryPageRows;
}

void SqpBasedMip::storeResponse(int d, double objective, const double* responses) {
    const int m = numberOfConstraints;
    pending.requestObjectives[d] = objective;
    double* c = pending.requestConstraints.data() + static_cast<size_t>(d) * m;
    // A constraint with sign -1 and bound 5 becomes 5 minus the response, so a response of 3 gives
    // c = 2, which satisfies c >= 0.
    for (int j = 0; j < m; ++j) c[j] = constraintSign[j] * (responses[j] - constraintBound[j]);
}

double SqpBasedMip::requestPoint(int d, int i) const {
    if (request_ == 0) return point[i];
    return pending.requestMatrix[static_cast<size_t>(d) * numberOfVariables + i];
}

int SqpBasedMip::getBestPoint(double* out) const {
    if (point.empty()) return 1;
    for (int i = 0; i < numberOfVariables; ++i) {
        double v = point[positionOf[i]];
        // The fraction is dropped toward zero, so -2.7 is written as -2.
        if (truncateOnOutput[i]) v = std::trunc(v);
        if (isStringVariable[i]) v += stringOffset[i];
        out[i] = v;
    }
    return 0;
}

DiscreteAxis SqpBasedMip::axis(int position) const {
    DiscreteAxis a;
    a.lower = lower[position];
    a.upper = upper[position];
    a.step = step[position];
    if (isType1(position)) {
        // The axis borrows the set's storage, so it must not be used after a new initialize, which
        // rebuilds valueSets.
        const std::vector<double>& set = valueSets[valueSetOf[position]];
        a.listed = true;
        a.values = set.data();
        a.size = static_cast<int>(set.size());
    }
    return a;
}

double SqpBasedMip::snap(int position, double x, int direction) const {
    return snapToAxis(axis(position), x, direction);
}

double SqpBasedMip::nextUpper(int position, double x) const {
    const DiscreteAxis a = axis(position);
    // The step is taken on the value's index: with 3 values, index 1 moves to 2 and index 2 stays.
    const std::int64_t k = a.indexOf(x);
    return a.valueAt(k + 1 < a.count() ? k + 1 : k);
}

double SqpBasedMip::nextLower(int position, double x) const {
    const DiscreteAxis a = axis(position);
    const std::int64_t k = a.indexOf(x);
    return a.valueAt(k > 0 ? k - 1 : k);
}

bool SqpBasedMip::atLastValue(int position, double x) const {
    const DiscreteAxis a = axis(position);
    return a.indexOf(x) == a.count() - 1;
}

bool SqpBasedMip::atFirstValue(int position, double x) const {
    return axis(position).indexOf(x) == 0;
}

int SqpBasedMip::iterate() {
    // A failed search stays failed: repeated calls return the stored code without advancing
    // anything.
    if (failed) return error_;
    if (!prepared) {
        // Set before prepare runs, so the preparation is attempted once even if it fails.
        prepared = true;
        const int code = prepare();
        if (code != 0) return fail(code);
        const int begin = beginSearch();
        if (begin != 0) return fail(begin);
    }
    const int code = runStates();
    // A failed file operation ends the search whatever the strategies made of the subproblem
    // it failed: going on would fail every later one alike and end with a misleading message.
    if (files.failed()) return fail(mip::kErrorFileOperation);
    if (code != 0) return fail(code);
    return 0;
}

int SqpBasedMip::fail(int code) {
    failed = true;
    error_ = code;
    return code;
}
