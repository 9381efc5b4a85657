/*
 * Drives the mixed-integer solver by reverse communication: the solver never calls the problem
 * itself, but names points that are copied into a batch, evaluated by the caller and handed back
 * before the solver moves on. The setters fill one parameter set and a working directory, which
 * run() validates through check() before the loop in runSolver() starts. Each pass of that loop
 * first settles the previous request, then advances the solver, then evaluates what it asks for
 * next. Batch and solver stay alive after a run, so getResult() can still fetch the best point;
 * the next run replaces the solver but reuses the batch.
 */
#include "methods/mip/OptMethodMIPImpl.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "framework/status_codes.h"

namespace {

// Both texts are passed to the log as the format itself, so they must not contain a percent sign.
const char kMessageGradientRequest[] = "Internal solver error 10010";
const char kMessageUnknownRequest[] = "Internal solver error 10050";

// Requests of the solver.
constexpr int kRequestFinalPoint = 0;
constexpr int kRequestPoints = 1;
constexpr int kRequestGradients = 2;
// previousRequest before the solver has been initialised and after it has finished.
constexpr int kNothingAsked = -1;
// Shares the value 0 with kRequestFinalPoint: returned by request() it asks for the final point,
// and returned by previousRequest() one pass later it means that this point has been evaluated.
constexpr int kFinished = 0;

}  // namespace

OptMethodMIPImpl::OptMethodMIPImpl(OptMethodCaller* caller, OptOptimizationProblem* problem)
    : OptBaseMethodImpl(caller, problem), logging("MIP") {}

// Either pointer may still be null if no run got far enough to create it. The caller and the
// problem are not released here.
OptMethodMIPImpl::~OptMethodMIPImpl() {
    delete batch;
    delete solver;
}

int OptMethodMIPImpl::setTimeLimit(const int& limit) {
    // Stored for the shared interface; this method ends only by its own criteria.
    timeLimit = limit;
    return 0;
}

// The entries must stand in the order of RuleIndex, because validate() picks a rule by its index.
// Each condition is written as what must hold, so a NaN tolerance or machine precision fails its
// comparison and is rejected.
const OptMethodMIPImpl::Rule OptMethodMIPImpl::kRules[kNumberOfRules] = {
    {kMipInvalidIterations,
     [](const OptMethodMIPImpl& m) { return m.parameters.maximumNumberOfIterations >= 1; }},
    {kMipInvalidTolerance, [](const OptMethodMIPImpl& m) { return m.parameters.tolerance > 0.0; }},
    {kMipInvalidSqpIterations,
     [](const OptMethodMIPImpl& m) { return m.parameters.maximumNumberOfSqpIterations > 0; }},
    {kMipInvalidGradientMethod,
     [](const OptMethodMIPImpl& m) {
         return m.parameters.gradientMethod == 0 || m.parameters.gradientMethod == 1;
     }},
    {kMipInvalidMachinePrecision,
     [](const OptMethodMIPImpl& m) { return m.parameters.machinePrecision > 0.0; }},
};

// Building the reason allocates strings, and the setter reaches this code outside the guard of
// run(), so running out of memory is turned into a status here.
int OptMethodMIPImpl::validateWorkingDirectory() {
    std::string reason;
    try {
        reason = varno::unusableDirectoryReason(workingDirectory);
    } catch (const std::bad_alloc&) {
        return logging.reportStatus(kMipMemory);
    }
    if (reason.empty()) return 0;
    return logging.report(kMipUnusableWorkingDirectory, "Unusable working directory %s: %s",
                          workingDirectory.empty() ? "." : workingDirectory.c_str(),
                          reason.c_str());
}

// Like the other parameters, this reaches the solver only when runSolver() passes the whole set
// on, once per run after initialisation.
int OptMethodMIPImpl::setRelaxedStart(const bool& value) {
    parameters.relaxedStart = value;
    return 0;
}
int OptMethodMIPImpl::setQuadraticModel(const bool& value) {
    parameters.quadraticModel = value;
    return 0;
}
// The rule reads the stored field rather than the argument, so the value has to be in parameters
// before the check can judge it. The other validated setters work the same way.
int OptMethodMIPImpl::setMaximumNumberOfIterations(const int& value) {
    return setParameter(parameters.maximumNumberOfIterations, value,
                        [&] { return validate(kIterationsRule); });
}
int OptMethodMIPImpl::setRelativeImprovement(const double& value) {
    parameters.relativeImprovement = value;
    return 0;
}
int OptMethodMIPImpl::setNonRelaxableNeighbours(const bool& value) {
    parameters.nonRelaxableNeighbours = value;
    return 0;
}
int OptMethodMIPImpl::setCacheSubproblems(const bool& value) {
    parameters.cacheSubproblems = value;
    return 0;
}
int OptMethodMIPImpl::setTolerance(const double& value) {
    return setParameter(parameters.tolerance, value, [&] { return validate(kToleranceRule); });
}
int OptMethodMIPImpl::setMaximumNumberOfSqpIterations(const int& value) {
    return setParameter(parameters.maximumNumberOfSqpIterations, value,
                        [&] { return validate(kSqpIterationsRule); });
}
int OptMethodMIPImpl::setGradientMethod(const int& value) {
    return setParameter(parameters.gradientMethod, value, [&] { return validate(kGradientRule); });
}
int OptMethodMIPImpl::setMachinePrecision(const double& value) {
    return setParameter(parameters.machinePrecision, value,
                        [&] { return validate(kPrecisionRule); });
}
int OptMethodMIPImpl::setMixedDerivatives(const bool& value) {
    parameters.mixedDerivatives = value;
    return 0;
}
// A folder that fails validation is still kept, so check() and run() report it again until another
// one is set. Only when the path cannot be stored does the setting fall back to the current
// directory.
int OptMethodMIPImpl::setWorkingDirectory(const char* path) {
    try {
        workingDirectory = path != nullptr ? path : "";
    } catch (const std::bad_alloc&) {
        workingDirectory.clear();
        return logging.reportStatus(kMipMemory);
    }
    return validateWorkingDirectory();
}

// The order matters: the caller and problem pointers are verified before the problem is
// dereferenced, and the folder is tested last. The first failure ends the check.
int OptMethodMIPImpl::check() {
    if (int status = checkCallerAndProblem(logging)) return status;
    const int problemStatus = problem->checkProblem();
    if (problemStatus != 0) return problemStatus;
    if (int status = varno::applyRules(kRules, *this, logging)) return status;
    return validateWorkingDirectory();
}

void OptMethodMIPImpl::designEvaluated(const int&, const double&, const double&) {}

// The best design is the solver's point, not a batch design; nothing to copy.
void OptMethodMIPImpl::newBestDesign(const int&) {}

int OptMethodMIPImpl::getNumberOfEvaluations() {
    return solver == nullptr ? 0 : solver->requestedPoints();
}

// Expects one value per variable in problem order, and a batch already resized to hold this
// design. Discrete values arrive as doubles: 2.6 becomes 3 for a relaxable integer but 2 for any
// other integer or a string index.
void OptMethodMIPImpl::storePoint(int design, const double* values) {
    const int n = problem->getNumberOfVariables();
    for (int i = 0; i < n; ++i) {
        OptMethodVarImpl* variable = problem->getVariable(i);
        const double v = values[i];
        switch (variable->getKind()) {
            case VariableKind::Integer:
                // A relaxable integer varies continuously inside a relaxed subproblem; the
                // caller gets the whole number nearest to it, which moves as soon as the
                // relaxed value has moved half a step. Every other integer value is whole
                // already.
                *batch->intValue(i, design) = static_cast<int>(
                    dynamic_cast<OptMethodVarIntImpl*>(variable)->isRelaxable() ? std::round(v)
                                                                                : std::trunc(v));
                break;
            case VariableKind::String: {
                auto* sv = dynamic_cast<OptMethodVarStringImpl*>(variable);
                int k = static_cast<int>(std::trunc(v));
                // The solver keeps string indices inside the list; the clamp only guards the
                // read of the list.
                if (k < 0) k = 0;
                // Indices count from 0: in a list of 4 strings, an index of 5 is pulled back to 3.
                if (k > sv->getCount() - 1) k = sv->getCount() - 1;
                *batch->stringSlot(i, design) = sv->getValues()[k];
                break;
            }
            case VariableKind::Real:
                *batch->doubleValue(i, design) = v;
                break;
        }
    }
}

int OptMethodMIPImpl::run() {
    const int status = check();
    if (status != 0) return status;
    // The solver's containers and reports allocate as they go; running out of memory anywhere
    // in the run ends it like a failed allocation of the solver (this method's own code), and
    // no exception leaves the library.
    return guardRun(
        logging, [this] { return runSolver(); },
        [this] {
            // The solver is null when memory ran out before or during its construction, and then
            // there are no files of this run to remove.
            if (solver != nullptr) solver->removeTemporaryFiles();
        },
        kMipMemory);
}

int OptMethodMIPImpl::runSolver() {
    startClock();
    const int n = problem->getNumberOfVariables();
    const int m = problem->getNumberOfConstraints();
    if (batch == nullptr) {
        batch = new (std::nothrow) OptMethodBatchImpl(this, n, m + 1);
        if (batch == nullptr) return logging.reportStatus(kMipMemory);
    }
    // The previous solver was kept for getResult() and getSolver(); a pointer obtained from
    // getSolver() is invalid from here on.
    delete solver;
    solver = nullptr;  // a constructor that throws must not leave the released solver behind
    solver = new (std::nothrow) SqpBasedMip(workingDirectory.c_str());
    if (solver == nullptr) return logging.reportStatus(kMipMemory);
    numberOfBatches = 0;

    // One buffer serves every point of the run. It has at least one element, so data() points to
    // real storage even without variables.
    std::vector<double> values(n > 0 ? n : 1);
    for (;;) {
        switch (solver->previousRequest()) {
            case kNothingAsked:
                if (solver->initialize(problem) != 0) {
                    solver->removeTemporaryFiles();
                    return logging.reportStatus(kMipMemory);
                }
                solver->setParameters(parameters);
                break;
            // The final point has been evaluated by now. Its responses are not passed back to the
            // solver, which has nothing left to decide.
            case kFinished:
                solver->removeTemporaryFiles();
                return logging.reportStatus(kMipEnded);
            // The responses must be stored before iterate() below, which continues from them.
            default:
                processBatch(batch);
                if (solver->storeResponses(batch) != 0) {
                    solver->removeTemporaryFiles();
                    return logging.reportStatus(kMipMemory);
                }
                break;
        }

        const int error = solver->iterate();
        if (error != 0) {
            solver->removeTemporaryFiles();
            // Tested before the general message because only this text names the file and the
            // cause.
            if (solver->fileOperationFailed()) {
                return logging.report(kMipFileOperationFailed, "%s", solver->fileFailure().c_str());
            }
            // The solver's texts end with a line break of their own; the log adds one.
            std::string message = SqpBasedMip::messageFor(error);
            if (!message.empty() && message.back() == '\n') message.pop_back();
            return logging.report(kMipSolverError, "%s", message.c_str());
        }

        switch (solver->request()) {
            case kRequestFinalPoint:
                batch->resize(1);
                for (int i = 0; i < n; ++i) {
                    // The solver keeps the variables in an order of its own: if positionOf[0] is
                    // 2, the first problem variable is read from the third entry of the solver's
                    // point.
                    values[i] = solver->requestPoint(0, solver->positionOf[i]);
                }
                storePoint(0, values.data());
                break;
            case kRequestPoints: {
                const int points = solver->requestedPoints();
                batch->resize(points);
                for (int d = 0; d < points; ++d) {
                    for (int i = 0; i < n; ++i) {
                        values[i] = solver->requestPoint(d, solver->positionOf[i]);
                    }
                    storePoint(d, values.data());
                }
                break;
            }
            case kRequestGradients:
                return logging.report(kMipInternalError, kMessageGradientRequest);
            default:
                return logging.report(kMipInternalError, kMessageUnknownRequest);
        }

        // Counts batches, not points, and includes the final one: two batches of 5 points followed
        // by the final point give 3. A batch during which the caller stops is counted too.
        ++numberOfBatches;
        if (evaluateBatch(batch, StopAnswers::kAnyNonZero)) {
            // The solver and its files stay for inspection until the next run.
            return logging.reportStatus(kStatusInterrupted);
        }
    }
}

OptMethodBatch* OptMethodMIPImpl::getResult() {
    // Before the first run this returns null.
    if (batch == nullptr || solver == nullptr) return batch;
    try {
        const int n = problem->getNumberOfVariables();
        std::vector<double> values(n > 0 ? n : 1);
        // The values go to storePoint() without the positionOf mapping used in runSolver(), so
        // getBestPoint() has to deliver them in problem order. When it has no point to give, the
        // batch is returned as it stands.
        if (solver->getBestPoint(values.data()) != 0) return batch;
        // Overwrites the batch used for the evaluations, so a pointer from an earlier call now
        // shows this single design. The batch remains owned by this object.
        batch->resize(1);
        storePoint(0, values.data());
    } catch (const std::bad_alloc&) {
        // Without memory for the copy the batch keeps what it holds.
    }
    return batch;
}

// Returns null when the object cannot be allocated. No reference to it is kept here, so releasing
// it is up to the receiver.
OptMethodMIP* createOptMethodMIP(OptMethodCaller* caller, OptOptimizationProblem* problem) {
    return new (std::nothrow) OptMethodMIPImpl(caller, problem);
}
