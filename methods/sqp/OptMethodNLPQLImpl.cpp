#include "methods/sqp/OptMethodNLPQLImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "base/array_utils.h"
#include "framework/f2c_io.h"
#include "framework/status_codes.h"
#include "methods/sqp/sqp_core.h"
#include "methods/sqp/sqp_work_layout.h"

namespace {

// Parameter defaults.
constexpr int kDefaultGradientMethod = 0;
constexpr int kDefaultParallelCalculations = 1;
constexpr double kDefaultAccuracy = 1e-8;
constexpr int kDefaultLineSearches = 10;
constexpr int kDefaultIterations = 10;
constexpr double kDefaultDelta = 1e-6;
constexpr double kLargestDelta = 0.5;  // a wider step would leave the normalized range

// The normalized range of every variable.
constexpr double kLowerBound = -1.0;
constexpr double kUpperBound = 1.0;

// Gradient methods.
constexpr int kForwardDifferences = 0;
constexpr int kCentralDifferences = 1;
constexpr int kCallerDerivatives = 2;

// What the solver sees for a failed response: a poor objective and a strongly violated
// constraint, in its scaled units.
constexpr double kFailedObjectiveValue = 1e6;
constexpr double kFailedResidual = -1e6;

// Fixed settings of the solver for this method.
constexpr double kQpAccuracy = 0.0;    // the solver's default
constexpr double kSmallestStep = 0.0;  // the solver's default
constexpr int kMeritHistory = 10;      // non-monotone line search over 10 merit values
constexpr double kHistoryTolerance = 0.1;
constexpr int kFullReport = 4;
constexpr int kNoReport = 0;
constexpr int kFreshStart = 0;
constexpr int kReportUnit = 20;
constexpr int kLineSearchFailure = 4;  // the solver's code for a failed line search
// The solver's feasibility tolerance is this fraction of the constraints' own, so that
// rounding in the conversion to scaled residuals cannot push a converged design outside.
constexpr double kFeasibilityMargin = 0.5;

bool anyFailure(const std::vector<char>& failureFlags) {
    return std::find(failureFlags.begin(), failureFlags.end(), 1) != failureFlags.end();
}

// The solver's report goes to a file created exclusively, readable by its owner only, in the
// temporary directory; it is copied into the log and removed at the end of the run.
class ReportFile {
   public:
    ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    ~ReportFile() { discard(); }

    // Creates the file and connects the report unit to it; false when either fails.
    bool open() {
        std::error_code error;
        std::filesystem::path directory = std::filesystem::temp_directory_path(error);
        if (error) return false;
        std::string pattern = (directory / "opt_XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) return false;
        fchmod(fd, S_IRUSR | S_IWUSR);
        close(fd);
        path_.assign(name.data());

        // The file exists already, so the unit is opened as "OLD".
        olist control{};
        control.oerr = 1;
        control.ounit = kReportUnit;
        control.ofnm = name.data();
        control.ofnmlen = static_cast<ftnlen>(std::strlen(name.data()));
        control.osta = const_cast<char*>("OLD");
        control.oacc = const_cast<char*>("SEQUENTIAL");
        control.ofm = const_cast<char*>("FORMATTED");
        if (f_open(&control) != 0) {
            std::remove(path_.c_str());
            path_.clear();
            return false;
        }
        connected_ = true;
        return true;
    }

    // Disconnects the unit; the file stays for copying.
    void closeUnit() {
        if (!connected_) return;
        cllist control{};
        control.cerr = 1;
        control.cunit = kReportUnit;
        f_clos(&control);
        connected_ = false;
    }

    const char* path() const { return path_.c_str(); }

    void discard() {
        closeUnit();
        if (!path_.empty()) std::remove(path_.c_str());
        path_.clear();
    }

   private:
    std::string path_;
    bool connected_ = false;
};

}  // namespace

OptMethodNLPQLImpl::OptMethodNLPQLImpl(OptMethodCaller* caller, OptOptimizationProblem* problem)
    : OptBaseMethodImpl(caller, problem),
      logging("NLPQL"),
      numberOfParallelCalculations(kDefaultParallelCalculations),
      numberOfConstraints(0),
      numberOfVariables(0),
      NMAX(0),
      MMAX(0),
      MNN2(0),
      columnsOfX(0),
      X(nullptr),
      savedPoint(nullptr),
      F(nullptr),
      G(nullptr),
      DF(nullptr),
      DG(nullptr),
      U(nullptr),
      XL(nullptr),
      XU(nullptr),
      C(nullptr),
      D(nullptr),
      accuracy(kDefaultAccuracy),
      maximumNumberOfLineSearches(kDefaultLineSearches),
      maximumNumberOfIterations(kDefaultIterations),
      LWA(0),
      WA(nullptr),
      LKWA(0),
      KWA(nullptr),
      LACTIV(0),
      ACTIVE(nullptr),
      bestDesign(nullptr),
      iteration(0),
      numberOfEvaluations(0),
      gradientMethod(kDefaultGradientMethod),
      deltas(nullptr),
      objectiveScale(0.0),
      responseFailed(nullptr),
      responseFailedLength(0),
      derivativeMissing(false),
      trialCount(0),
      batch(nullptr) {
    if (this->problem != nullptr) {
        numberOfVariables = this->problem->getNumberOfVariables();
        numberOfConstraints = this->problem->getNumberOfConstraints();
        deltas = varno::allocArray<double>(numberOfVariables, kDefaultDelta);
        responseFailedLength = numberOfConstraints + 1;
        // A constructor that throws runs no destructor: the first array is freed here.
        try {
            responseFailed = varno::allocArray<char>(responseFailedLength);
        } catch (...) {
            varno::freeArray(deltas);
            throw;
        }
    }
}

OptMethodNLPQLImpl::~OptMethodNLPQLImpl() {
    releaseArrays();
    varno::freeArray(deltas);
    varno::freeArray(responseFailed);
    delete batch;
}

// ---- parameters ----

bool OptMethodNLPQLImpl::parallelArraysTooLarge() const {
    if (problem == nullptr) return false;
    const long long rows =
        std::max({problem->getNumberOfVariables() + 1, problem->getNumberOfConstraints(), 2});
    return rows * numberOfParallelCalculations > std::numeric_limits<int>::max();
}

const OptMethodNLPQLImpl::Rule OptMethodNLPQLImpl::kRules[kNumberOfRules] = {
    {kStatusNlpqlGradientMethod,
     [](const OptMethodNLPQLImpl& m) {
         return m.gradientMethod >= kForwardDifferences && m.gradientMethod <= kCallerDerivatives;
     }},
    // Beyond the lower bound, a count whose trial-point arrays (n + 1 or m rows per point) would
    // not fit a 32-bit size is refused: it would overflow their sizes.
    {kStatusNlpqlParallel,
     [](const OptMethodNLPQLImpl& m) {
         return m.numberOfParallelCalculations >= 1 && !m.parallelArraysTooLarge();
     }},
    // Written so that NaN is rejected too.
    {kStatusNlpqlAccuracy,
     [](const OptMethodNLPQLImpl& m) { return m.accuracy >= 0.0 && m.accuracy <= 1.0; }},
    {kStatusNlpqlLineSearches,
     [](const OptMethodNLPQLImpl& m) { return m.maximumNumberOfLineSearches >= 1; }},
    {kStatusNlpqlIterations,
     [](const OptMethodNLPQLImpl& m) { return m.maximumNumberOfIterations >= 1; }},
};

int OptMethodNLPQLImpl::validateDelta(int index) const {
    const double delta = deltas[index];
    // Written so that NaN is rejected too: a NaN step would make every difference quotient of
    // the variable NaN.
    if (!(delta > 0.0 && delta <= kLargestDelta)) return logging.reportStatus(kStatusNlpqlDelta);
    return 0;
}

int OptMethodNLPQLImpl::setGradientMethod(const int& method) {
    return setParameter(gradientMethod, method, [&] { return validate(kGradientMethodRule); });
}

int OptMethodNLPQLImpl::setNumberOfParallelCalculations(const int& count) {
    return setParameter(numberOfParallelCalculations, count,
                        [&] { return validate(kParallelRule); });
}

int OptMethodNLPQLImpl::setAccuracy(const double& value) {
    return setParameter(accuracy, value, [&] { return validate(kAccuracyRule); });
}

int OptMethodNLPQLImpl::setMaximumNumberOfLineSearches(const int& count) {
    return setParameter(maximumNumberOfLineSearches, count,
                        [&] { return validate(kLineSearchesRule); });
}

int OptMethodNLPQLImpl::setMaximumNumberOfIterations(const int& count) {
    return setParameter(maximumNumberOfIterations, count,
                        [&] { return validate(kIterationsRule); });
}

int OptMethodNLPQLImpl::setDelta(const int& index, const double& delta) {
    if (index < 0 || index >= numberOfVariables)
        return logging.report(kStatusIndexOutOfRange, kMessageInvalidVariableIndex, index);
    return setParameter(deltas[index], delta, [&] { return validateDelta(index); });
}

// ---- check ----

int OptMethodNLPQLImpl::checkVariables() const {
    for (int i = 0; i < numberOfVariables; ++i) {
        OptMethodVarImpl* variable = problem->getVariable(i);
        if (variable == nullptr) continue;  // reported by the problem check
        if (variable->getKind() != VariableKind::Real)
            return logging.report(kStatusNlpqlVariable, "Invalid variable type for variable %d", i);
        auto* real = dynamic_cast<OptMethodVarDoubleImpl*>(variable);
        if (real == nullptr || real->getDoubleKind() != DoubleKind::LowHigh)
            return logging.report(kStatusNlpqlVariable, "Invalid variable range for variable %d",
                                  i);
    }
    return 0;
}

int OptMethodNLPQLImpl::check() {
    if (int status = checkCallerAndProblem(logging)) return status;
    if (int status = checkVariables()) return status;
    if (int status = problem->checkProblem()) return status;
    if (int status = varno::applyRules(kRules, *this, logging)) return status;
    for (int i = 0; i < numberOfVariables; ++i) {
        if (int status = validateDelta(i)) return status;
    }
    return 0;
}

// ---- run ----

int OptMethodNLPQLImpl::run() {
    return guardRun(
        logging, [this] { return runReporting(); }, [this] { releaseArrays(); });
}

int OptMethodNLPQLImpl::runReporting() {
    if (int status = check()) return status;
    ReportFile reportFile;
    bool report = false;
    if (logging.getFile() != nullptr) {
        report = reportFile.open();
        if (!report) logging.log("No calculation details: the report file could not be created");
    }
    const int status = optimise(report);
    if (report) {
        reportFile.closeUnit();
        logging.log("Details of NLPQL calculation:");
        logging.appendFile(reportFile.path());
        reportFile.discard();
    }
    return status;
}

void OptMethodNLPQLImpl::releaseArrays() {
    varno::freeArray(X);
    varno::freeArray(savedPoint);
    varno::freeArray(F);
    varno::freeArray(G);
    varno::freeArray(DF);
    varno::freeArray(DG);
    varno::freeArray(U);
    varno::freeArray(XL);
    varno::freeArray(XU);
    varno::freeArray(C);
    varno::freeArray(D);
    varno::freeArray(WA);
    varno::freeArray(KWA);
    varno::freeArray(ACTIVE);
    varno::freeArray(bestDesign);
}

void OptMethodNLPQLImpl::allocateArrays() {
    const int n = numberOfVariables;
    const int m = numberOfConstraints;
    const int L = numberOfParallelCalculations;
    NMAX = std::max(n + 1, 2);
    MMAX = std::max(m, 1);
    // Sizes are products of the dimensions, taken in 64 bits: a problem too large for the
    // int-indexed work arrays fails like an allocation.
    const std::int64_t nmax = NMAX, mmax = MMAX;
    MNN2 = varno::addressableCount(std::int64_t(m) + 2 * std::int64_t(n) + 2);
    columnsOfX = L;
    if (gradientMethod == kForwardDifferences) columnsOfX = std::max(columnsOfX, n);
    if (gradientMethod == kCentralDifferences) columnsOfX = std::max(columnsOfX, 2 * n);
    X = varno::allocArray<double>(varno::addressableCount(nmax * columnsOfX));
    savedPoint = varno::allocArray<double>(NMAX);
    F = varno::allocArray<double>(L);
    G = varno::allocArray<double>(varno::addressableCount(mmax * L));
    DF = varno::allocArray<double>(NMAX);
    DG = varno::allocArray<double>(varno::addressableCount(mmax * NMAX));
    U = varno::allocArray<double>(MNN2);
    XL = varno::allocArray<double>(n);
    XU = varno::allocArray<double>(n);
    C = varno::allocArray<double>(varno::addressableCount(nmax * NMAX));
    D = varno::allocArray<double>(NMAX);
    LWA = varno::addressableCount(varno::SqpWorkLayout::realWorkLength(m, n, MMAX, NMAX));
    WA = varno::allocArray<double>(LWA);
    LKWA = varno::SqpWorkLayout::integerWorkLength(n);
    KWA = varno::allocArray<int>(LKWA);
    LACTIV = varno::SqpActiveLayout::length(m);
    ACTIVE = varno::allocArray<int>(LACTIV);
    bestDesign = varno::allocArray<double>(n);
    if (responseFailedLength != m + 1) {
        varno::freeArray(responseFailed);
        responseFailedLength = m + 1;
        responseFailed = varno::allocArray<char>(responseFailedLength);
    }
}

int OptMethodNLPQLImpl::optimise(bool report) {
    startClock();
    releaseArrays();
    iteration = 1;
    numberOfEvaluations = 0;
    objectiveScale = 0.0;
    numberOfConstraints = problem->getNumberOfConstraints();
    const int n = numberOfVariables;
    const int m = numberOfConstraints;
    if (batch == nullptr) batch = new OptMethodBatchImpl(this, n, m + 1);
    allocateArrays();

    for (int i = 0; i < n; ++i) {
        X[i] = problem->getVariable(i)->getNormalizedStart();
        XL[i] = kLowerBound;
        XU[i] = kUpperBound;
    }
    logging.log("Starting iteration %d", iteration);
    logging.log("Starting point");
    if (evaluatePoints(1)) return logging.reportStatus(kStatusInterrupted);
    if (timeLimitReached()) return logging.reportStatus(kStatusTimeLimit);
    // Without values at the start the solver would see the placeholders of a failed response
    // and zero derivatives, a vanishing step that passes its convergence test.
    if (anyFailure(trialFailed)) return logging.reportStatus(kStatusNlpqlStartFailed);
    logging.log("Gradient calculation");
    if (computeDerivatives()) return logging.reportStatus(kStatusInterrupted);
    if (timeLimitReached()) return logging.reportStatus(kStatusTimeLimit);
    if (derivativeMissing) return logging.reportStatus(kStatusNlpqlStartDerivatives);

    const int L = numberOfParallelCalculations;
    const int iprint = report ? kFullReport : kNoReport;
    const int me = orderConstraintRows();
    const double feasibility = feasibilityTolerance();
    int ifail = 0;
    while (true) {
        exchangeConstraintRows(true);
        varno::sqpSolve(L, m, me, MMAX, n, NMAX, MNN2, X, F, G, DF, DG, U, XL, XU, C, D, accuracy,
                        kQpAccuracy, kSmallestStep, maximumNumberOfLineSearches,
                        maximumNumberOfIterations, kMeritHistory, kHistoryTolerance, feasibility,
                        iprint, kFreshStart, kReportUnit, ifail, WA, LWA, KWA, LKWA, ACTIVE,
                        LACTIV);
        exchangeConstraintRows(false);
        if (ifail == -1) {
            logging.log("Line search");
            if (evaluatePoints(L)) return logging.reportStatus(kStatusInterrupted);
            if (timeLimitReached()) return logging.reportStatus(kStatusTimeLimit);
        } else if (ifail == -2) {
            ++iteration;
            logging.log("Starting iteration %d", iteration);
            logging.log("Gradient calculation");
            if (computeDerivatives()) return logging.reportStatus(kStatusInterrupted);
            if (timeLimitReached()) return logging.reportStatus(kStatusTimeLimit);
        } else if (ifail == 0 && anyFailure(iterateFailed)) {
            // The solver converged at a point it only knows by the placeholders of failed
            // responses (accepted because the iterate before was far worse): no optimality.
            logging.log("The accepted point of the line search has failed responses");
            return terminationStatus(kLineSearchFailure);
        } else {
            return terminationStatus(ifail);
        }
    }
}

int OptMethodNLPQLImpl::orderConstraintRows() {
    const int m = numberOfConstraints;
    solverRow.assign(m, 0);
    int equalities = 0;
    for (int j = 0; j < m; ++j) equalities += problem->getConstraint(j)->isEquality() ? 1 : 0;
    // Stable: the equalities in the problem's order, then the inequalities in theirs.
    int nextEquality = 0;
    int nextInequality = equalities;
    bool moved = false;
    for (int j = 0; j < m; ++j) {
        solverRow[j] = problem->getConstraint(j)->isEquality() ? nextEquality++ : nextInequality++;
        moved = moved || solverRow[j] != j;
    }
    if (!moved) {
        solverRow.clear();
    } else if (logging.getFile() != nullptr) {
        // The calculation details list the constraints in the solver's rows.
        std::vector<int> problemIndex(m);
        for (int j = 0; j < m; ++j) problemIndex[solverRow[j]] = j;
        std::string order;
        for (int k = 0; k < m; ++k) order += (k == 0 ? "" : " ") + std::to_string(problemIndex[k]);
        logging.log("Constraints in the order of the calculation details: %s", order.c_str());
    }
    return equalities;
}

void OptMethodNLPQLImpl::exchangeConstraintRows(bool toSolver) {
    if (solverRow.empty()) return;
    const int m = numberOfConstraints;
    std::vector<double> column(m);
    auto exchange = [&](double* rows) {
        for (int j = 0; j < m; ++j) {
            if (toSolver)
                column[solverRow[j]] = rows[j];
            else
                column[j] = rows[solverRow[j]];
        }
        std::copy(column.begin(), column.end(), rows);
    };
    for (int k = 0; k < numberOfParallelCalculations; ++k) exchange(G + k * MMAX);
    for (int i = 0; i < NMAX; ++i) exchange(DG + i * MMAX);
    exchange(U);  // U(1 .. M) are the constraints' multipliers; the bounds' follow
}

int OptMethodNLPQLImpl::terminationStatus(int ifail) const {
    switch (ifail) {
        case 0:  // the optimality conditions hold
            return logging.reportStatus(kStatusNlpqlConverged);
        case 1:  // the iteration limit was reached
            return logging.reportStatus(kStatusNlpqlIterationLimit);
        case 2:  // no descent even with the largest penalties
            return logging.reportStatus(kStatusNlpqlUphill);
        case 3:  // not produced by the solver; kept for its code
            return logging.reportStatus(kStatusNlpqlHessianUnderflow);
        case 4:  // the line search failed, also after the non-monotone restart
            return logging.reportStatus(kStatusNlpqlLineSearch);
        case 5:  // a work array is too short
            return logging.reportStatus(kStatusNlpqlWorkArray);
        case 6:  // inconsistent dimensions
            return logging.reportStatus(kStatusNlpqlDimensions);
        case 7:  // vanishing direction at an infeasible point
            return logging.reportStatus(kStatusNlpqlInfeasibleStop);
        case 8:  // the start lies outside its bounds
            return logging.reportStatus(kStatusNlpqlStartOutside);
        case 9:  // a parameter the solver rejects (accuracy 0, more than 50 line searches)
            return logging.reportStatus(kStatusNlpqlWrongInput);
        case 10:  // division by zero in the quadratic solver
            return logging.reportStatus(kStatusNlpqlQpInternal);
        default:  // above 10: an inconsistent constraint of the subproblem
            return logging.reportStatus(kStatusNlpqlInconsistent);
    }
}

double OptMethodNLPQLImpl::feasibilityTolerance() const {
    // An inequality's residual is -excess / scale, an equality's excess / scale in magnitude,
    // and a design is feasible while excess <= tolerance.
    double tolerance = std::numeric_limits<double>::infinity();
    for (int j = 0; j < numberOfConstraints; ++j) {
        const OptMethodConstrImpl* constraint = problem->getConstraint(j);
        tolerance = std::min(tolerance, constraint->getTolerance() / constraint->getScale());
    }
    return kFeasibilityMargin * tolerance;
}

// ---- evaluations ----

bool OptMethodNLPQLImpl::valid(int response, int design) const {
    return *batch->responseStatus(response, design) == 0 &&
           std::isfinite(*batch->responseValue(response, design));
}

double OptMethodNLPQLImpl::residual(int j, double r) const {
    return problem->getConstraint(j)->scaledResidual(r);
}

bool OptMethodNLPQLImpl::evaluatePoints(int count) {
    const int n = numberOfVariables;
    const int m = numberOfConstraints;
    batch->resize(count);
    for (int i = 0; i < n; ++i) {
        for (int d = 0; d < count; ++d) batch->setNormalizedValue(i, d, X[i + d * NMAX]);
    }
    const bool stop = evaluateBatch(batch, StopAnswers::kAnyNonZero);
    trialCount = count;
    trialFailed.assign(static_cast<size_t>(count) * (m + 1), 0);
    for (int d = 0; d < count; ++d) {
        responseFailed[0] = valid(0, d) ? 0 : 1;
        if (objectiveScale == 0.0) {
            if (!responseFailed[0]) objectiveScale = std::fabs(*batch->responseValue(0, d));
            if (objectiveScale < 1.0) objectiveScale = 1.0;
        }
        F[d] = responseFailed[0] ? kFailedObjectiveValue
                                 : *batch->responseValue(0, d) / objectiveScale;
        for (int j = 0; j < m; ++j) {
            responseFailed[j + 1] = valid(j + 1, d) ? 0 : 1;
            G[j + d * MMAX] = responseFailed[j + 1] ? kFailedResidual
                                                    : residual(j, *batch->responseValue(j + 1, d));
        }
        std::copy(responseFailed, responseFailed + m + 1, &trialFailed[d * (m + 1)]);
    }
    numberOfEvaluations += count;
    return stop;
}

// After a parallel line search the solver copies the accepted trial column into column 1,
// while the other trial columns stay as they were evaluated. The flags of the last design of
// the batch then belong to another point; those of the trial column that equals column 1 are
// the current point's. With one design per evaluation both are the same.
const char* OptMethodNLPQLImpl::currentPointFailures() const {
    const int responses = numberOfConstraints + 1;
    for (int d = trialCount - 1; d >= 1; --d) {
        bool same = true;
        for (int i = 0; i < numberOfVariables && same; ++i) same = X[i + d * NMAX] == X[i];
        if (same) return &trialFailed[d * responses];
    }
    return trialFailed.data();
}

bool OptMethodNLPQLImpl::computeDerivatives() {
    // Taken first: the difference points overwrite the trial columns.
    const char* failures = currentPointFailures();
    iterateFailed.assign(failures, failures + numberOfConstraints + 1);
    bool stop = false;
    switch (gradientMethod) {
        case kCentralDifferences:
            stop = centralDifferences();
            break;
        case kCallerDerivatives:
            stop = callerDerivatives();
            break;
        default:
            stop = forwardDifferences();
            break;
    }
    derivativeMissing = !derivativesComplete();
    return stop;
}

bool OptMethodNLPQLImpl::derivativesComplete() const {
    for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
        for (int r = 0; r <= numberOfConstraints; ++r) {
            if (!valid(r, d)) return false;
        }
    }
    for (int i = 0; i < numberOfVariables; ++i) {
        if (!std::isfinite(DF[i])) return false;
        for (int j = 0; j < numberOfConstraints; ++j) {
            if (!std::isfinite(DG[j + i * MMAX])) return false;
        }
    }
    return true;
}

bool OptMethodNLPQLImpl::forwardDifferences() {
    const int n = numberOfVariables;
    const int m = numberOfConstraints;
    for (int i = 0; i < NMAX; ++i) savedPoint[i] = X[i];
    batch->resize(n);
    std::vector<double> steps(n);
    for (int i = 0; i < n; ++i) {
        double* column = X + i * NMAX;
        for (int k = 0; k < NMAX; ++k) column[k] = savedPoint[k];
        // A step beyond the upper bound is taken backwards, so that no design outside the
        // variable's range is evaluated (or recorded as the best design).
        steps[i] = 2.0 * deltas[i];
        if (savedPoint[i] + steps[i] > kUpperBound) steps[i] = -steps[i];
        column[i] += steps[i];
        for (int j = 0; j < n; ++j) batch->setNormalizedValue(j, i, column[j]);
    }
    const bool stop = evaluateBatch(batch, StopAnswers::kAnyNonZero);
    for (int i = 0; i < n; ++i) {
        const double h = steps[i];
        DF[i] = (!valid(0, i) || iterateFailed[0])
                    ? 0.0
                    : (*batch->responseValue(0, i) / objectiveScale - F[0]) / h;
        for (int j = 0; j < m; ++j) {
            const bool failed = !valid(j + 1, i) || iterateFailed[j + 1];
            DG[j + i * MMAX] =
                failed ? 0.0 : (residual(j, *batch->responseValue(j + 1, i)) - G[j]) / h;
        }
    }
    numberOfEvaluations += n;
    for (int i = 0; i < NMAX; ++i) X[i] = savedPoint[i];
    return stop;
}

bool OptMethodNLPQLImpl::centralDifferences() {
    const int n = numberOfVariables;
    const int m = numberOfConstraints;
    for (int i = 0; i < NMAX; ++i) savedPoint[i] = X[i];
    batch->resize(2 * n);
    std::vector<char> clipped(n);
    for (int i = 0; i < n; ++i) {
        double* plus = X + (2 * i) * NMAX;
        double* minus = X + (2 * i + 1) * NMAX;
        for (int k = 0; k < NMAX; ++k) plus[k] = minus[k] = savedPoint[k];
        const double h = 2.0 * deltas[i];
        plus[i] += h;
        minus[i] -= h;
        // Near a bound the pair is clipped to the variable's range; the quotient then uses
        // the distance actually spanned.
        clipped[i] = plus[i] > kUpperBound || minus[i] < kLowerBound;
        if (clipped[i]) {
            plus[i] = std::min(plus[i], kUpperBound);
            minus[i] = std::max(minus[i], kLowerBound);
        }
        for (int j = 0; j < n; ++j) {
            batch->setNormalizedValue(j, 2 * i, plus[j]);
            batch->setNormalizedValue(j, 2 * i + 1, minus[j]);
        }
    }
    const bool stop = evaluateBatch(batch, StopAnswers::kAnyNonZero);
    for (int i = 0; i < n; ++i) {
        const double h = 2.0 * deltas[i];
        const int p = 2 * i;
        const int q = 2 * i + 1;
        const double span = X[i + p * NMAX] - X[i + q * NMAX];
        auto quotient = [&](double difference) {
            return clipped[i] ? difference / span : difference / h / 2.0;
        };
        DF[i] = (!valid(0, p) || !valid(0, q))
                    ? 0.0
                    : quotient((*batch->responseValue(0, p) - *batch->responseValue(0, q)) /
                               objectiveScale);
        for (int j = 0; j < m; ++j) {
            const bool failed = !valid(j + 1, p) || !valid(j + 1, q);
            DG[j + i * MMAX] = failed ? 0.0
                                      : quotient(residual(j, *batch->responseValue(j + 1, p)) -
                                                 residual(j, *batch->responseValue(j + 1, q)));
        }
    }
    numberOfEvaluations += 2 * n;
    for (int i = 0; i < NMAX; ++i) X[i] = savedPoint[i];
    return stop;
}

bool OptMethodNLPQLImpl::callerDerivatives() {
    const int n = numberOfVariables;
    const int m = numberOfConstraints;
    batch->resize(n);
    for (int i = 0; i < n; ++i) batch->setNormalizedValue(i, 0, X[i]);
    // Any non-zero answer ends the run with 16, as a stop request of evaluate does.
    const bool stop = caller->evaluateGradients(batch) != 0;
    for (int i = 0; i < n; ++i) {
        auto* variable = static_cast<OptMethodVarDoubleLowHighImpl*>(
            dynamic_cast<OptMethodVarDoubleImpl*>(problem->getVariable(i)));
        // d x / d (normalized coordinate) is (high - low) / 2.
        const double ci = 2.0 / (variable->getHigh() - variable->getLow());
        DF[i] = valid(0, i) ? *batch->responseValue(0, i) / objectiveScale / ci : 0.0;
        for (int j = 0; j < m; ++j) {
            const OptMethodConstrImpl* constraint = problem->getConstraint(j);
            double derivative = 0.0;
            if (valid(j + 1, i)) {
                derivative = -*batch->responseValue(j + 1, i) / constraint->getScale() / ci;
                if (constraint->getKind() != kConstraintKindHigh) derivative = -derivative;
            }
            DG[j + i * MMAX] = derivative;
        }
    }
    return stop;
}

// ---- hooks and result ----

void OptMethodNLPQLImpl::designEvaluated(const int&, const double&, const double&) {}

void OptMethodNLPQLImpl::newBestDesign(const int& design) {
    for (int i = 0; i < numberOfVariables; ++i) bestDesign[i] = X[i + design * NMAX];
}

OptMethodBatch* OptMethodNLPQLImpl::getResult() {
    if (batch == nullptr || bestDesign == nullptr) return nullptr;
    return batch->holdSingleDesign(bestDesign);
}

OptMethodNLPQL* createOptMethodNLPQL(OptMethodCaller* caller, OptOptimizationProblem* problem) {
    return varno::createNoThrow<OptMethodNLPQLImpl>(caller, problem);
}
