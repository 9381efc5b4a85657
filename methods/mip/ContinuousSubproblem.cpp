/*
 * Optimises the free continuous variables of a subproblem while the leading variables stay held,
 * without calling the problem itself. solveSubproblemStep is a state machine: a call either fills
 * the request with points and returns kSubproblemEvaluate, or ends the subproblem with another
 * code. The caller evaluates the points, stores the responses in the same request and calls again.
 * In between, subproblemPhase says what the responses mean, and the engine keeps its own state in
 * a file. initialize sets the constraints, and setUpSubproblem must precede the first step of each
 * subproblem.
 */
#include "methods/mip/ContinuousSubproblem.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "methods/mip/mip_files.h"
#include "methods/mip/mip_model.h"
#include "methods/mip/sqp_engine.h"

namespace varno {

namespace {

// The one gradientMethod value that selects forward differences; every other value gives central
// ones.
constexpr int kForwardDifferences = 0;
// Continue status handed to the engine after its first call.
constexpr int kSqpContinue = 1;
// Difference step of a free variable that takes whole numbers only: the smallest change the
// caller sees.
constexpr double kWholeNumberStep = 1.0;
// What the engine is handed for a trial point whose response failed: an objective so poor that
// the line search rejects the point and shrinks its step (by the smallest factor, 0.1) while
// its state stays finite, and neutral constraint values.
constexpr double kRejectedTrialObjective = 1.0e100;
constexpr double kRejectedTrialConstraint = 0.0;

// Brings a large magnitude to 1: if 200 lies above the threshold, the factor is 0.005 and the
// scaled value 1. The sign is dropped, so scaling cannot turn a constraint or the objective
// around.
double scaleFor(double magnitude) {
    return std::fabs(magnitude) > ContinuousSubproblem::kScaleThreshold ? 1.0 / std::fabs(magnitude)
                                                                        : 1.0;
}

// A usable response: the objective and every constraint value are finite numbers.
bool usableResponse(const SubproblemRequest& request, int row) {
    if (!std::isfinite(request.requestObjectives[row])) return false;
    const double* c = request.constraintsOf(row);
    for (int j = 0; j < request.numberOfConstraints; ++j) {
        if (!std::isfinite(c[j])) return false;
    }
    return true;
}

// Differences mix several rows, so one failed row makes the whole set unusable; a trial point
// needs just row 0 and is tested with usableResponse.
bool usableResponses(const SubproblemRequest& request) {
    for (int d = 0; d < request.requestedPoints; ++d) {
        if (!usableResponse(request, d)) return false;
    }
    return true;
}

}  // namespace

// Zeroes the whole request, so points and responses of the previous step are gone afterwards. On
// failure it returns 1 with requestedPoints 0, since the three arrays may then differ in size. The
// casts make the products std::size_t, so they do not overflow int.
int SubproblemRequest::resize(int points) {
    try {
        requestMatrix.assign(static_cast<std::size_t>(points) * numberOfVariables, 0.0);
        requestObjectives.assign(static_cast<std::size_t>(points), 0.0);
        requestConstraints.assign(static_cast<std::size_t>(points) * numberOfConstraints, 0.0);
    } catch (const std::bad_alloc&) {
        requestedPoints = 0;
        return 1;
    }
    requestedPoints = points;
    return 0;
}

// Copies the constraint data; a null equality array means that every constraint is an inequality.
// Returns 1 when memory runs out.
int ContinuousSubproblem::initialize(int n,
                                     int m,
                                     const double* constraintBound,
                                     const char* equality) {
    try {
        numberOfVariables_ = n;
        subproblemConstraints = m;
        constraintBound_.assign(constraintBound, constraintBound + m);
        equality_.assign(m, 0);
        if (equality != nullptr) equality_.assign(equality, equality + m);
        subproblemEqualities = 0;
        for (int j = 0; j < m; ++j) subproblemEqualities += equality_[j] ? 1 : 0;
        // Maps each problem constraint to its engine row, equalities first and the order within
        // both groups kept. With equality flags 0, 1, 0 there is one equality, and the rows become
        // 1, 0, 2.
        engineRow_.assign(m, 0);
        int nextEquality = 0, nextInequality = subproblemEqualities;
        for (int j = 0; j < m; ++j)
            engineRow_[j] = equality_[j] ? nextEquality++ : nextInequality++;
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

// Number of variables the engine may move. With n = 6, three discrete variables and two of them
// relaxable, a Fixed subproblem has 3 free variables and any other kind 5.
int ContinuousSubproblem::freeCountFor(SubproblemKind kind,
                                       int n,
                                       int numberOfDiscrete,
                                       int numberOfRelaxable) {
    return kind == SubproblemKind::Fixed ? n - numberOfDiscrete
                                         : n - numberOfDiscrete + numberOfRelaxable;
}

// The variables are ordered held first, then free: heldValues has n - nf entries and freeStart nf,
// while lower and upper cover all n and are read from the first free one on. Resetting the phase
// makes the next step start a new engine run.
int ContinuousSubproblem::setUpSubproblem(int nf,
                                          const double* heldValues,
                                          const double* freeStart,
                                          const double* lower,
                                          const double* upper) {
    const int n = numberOfVariables_;
    const int m = subproblemConstraints;
    const int held = n - nf;
    try {
        freeCount = nf;
        fixedValues.assign(heldValues, heldValues + held);
        freeValues.assign(freeStart, freeStart + nf);
        freeLower.assign(lower + held, lower + n);
        freeUpper.assign(upper + held, upper + n);
        objectiveGradient.assign(static_cast<std::size_t>(nf), 0.0);
        constraintJacobian.assign(static_cast<std::size_t>(m) * nf, 0.0);
        multipliers.assign(static_cast<std::size_t>(m), 0.0);
        subproblemConstraintValues.assign(static_cast<std::size_t>(m), 0.0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // Stands until a result is reached, so a subproblem that ends early does not show the
    // objective of the one before.
    subproblemObjective = kUnsolvedObjective;
    objectiveScale = 1.0;
    subproblemPhase = kPhaseNew;
    lastResponseFailed_ = false;
    return 0;
}

// Asks for one row, the held values followed by the current free values. A failed resize is turned
// into an exception so that solveSubproblemStep handles every memory failure in one place.
void ContinuousSubproblem::requestPoint(SubproblemRequest& request) {
    if (request.resize(1) != 0) throw std::bad_alloc();
    double* row = request.row(0);
    std::copy(fixedValues.begin(), fixedValues.end(), row);
    std::copy(freeValues.begin(), freeValues.end(), row + fixedValues.size());
}

// Rows around the iterate. Forward: the base row (when asked for), then row k + 1 with
// variable k moved by h. Central: rows o + 2k and o + 2k + 1 with variable k at x - h and
// x + h (o = 1 with the base row). The steps stay inside the free variables' bounds.
void ContinuousSubproblem::requestDifferencePoints(SubproblemRequest& request, bool withBase) {
    const int nf = freeCount;
    const int held = static_cast<int>(fixedValues.size());
    const double eps = settings.machinePrecision;
    const bool forward = settings.gradientMethod == kForwardDifferences;
    const int base = withBase ? 1 : 0;
    const int rows = base + (forward ? nf : 2 * nf);
    if (request.resize(rows) != 0) throw std::bad_alloc();
    differenceValues_.assign(static_cast<std::size_t>(rows), 0.0);
    for (int r = 0; r < rows; ++r) {
        double* row = request.row(r);
        std::copy(fixedValues.begin(), fixedValues.end(), row);
        std::copy(freeValues.begin(), freeValues.end(), row + held);
    }
    // Step per unit of |x|: the square root suits one-sided differences, the larger cube root
    // central ones, whose truncation error is of second order. With eps = 1e-15 they are about
    // 3.2e-8 and 1e-5.
    const double smallStep = std::sqrt(eps);
    const double largeStep = std::cbrt(eps);
    for (int k = 0; k < nf; ++k) {
        const double x = freeValues[k], lo = freeLower[k], up = freeUpper[k];
        const bool whole = wholeNumberAt(held + k);
        if (forward) {
            // The lower limit keeps the step from vanishing at x = 0. For a whole-number variable
            // at x = 5 with bounds 0 and 5, 6 does not fit, so the point is 4 and the difference
            // runs backwards.
            const double h = whole ? kWholeNumberStep
                                   : std::fmax(smallStep * std::fabs(x), kMinimumDifferenceStep);
            double v = x + h;
            if (v > up || v < lo) {
                v = x - h;
                // Neither direction fits: the farther bound gives the longer difference.
                if (v < lo) v = up - x > x - lo ? up : lo;
            }
            const int r = base + k;
            request.row(r)[held + k] = v;
            // Records the value really used, since a bound may have changed it; differentiate
            // divides by this distance and not by h.
            differenceValues_[r] = v;
        } else {
            double h = whole ? kWholeNumberStep
                             : std::fmax(largeStep * std::fabs(x), kMinimumDifferenceStep);
            // Near a bound the smaller step may still fit on both sides and keep the difference
            // central. A whole-number variable keeps its step of 1, as a smaller one would not be
            // seen.
            if (!whole && (x - h < lo || x + h > up))
                h = std::fmax(smallStep * std::fabs(x), kMinimumDifferenceStep);
            const int minus = base + 2 * k, plus = minus + 1;
            // Clamping can leave a one-sided difference: a whole-number variable at its lower
            // bound 3 gets the points 3 and 4, a run of 1 instead of 2.
            differenceValues_[minus] = std::fmax(lo, x - h);
            differenceValues_[plus] = std::fmin(up, x + h);
            request.row(minus)[held + k] = differenceValues_[minus];
            request.row(plus)[held + k] = differenceValues_[plus];
        }
    }
}

// Turns the responses into objectiveGradient and constraintJacobian. withBase must match the value
// given to requestDifferencePoints, because it fixes the row numbers. Forward differences read the
// base from row 0 and so need it present.
void ContinuousSubproblem::differentiate(const SubproblemRequest& request, bool withBase) {
    const int nf = freeCount;
    const int m = subproblemConstraints;
    const bool forward = settings.gradientMethod == kForwardDifferences;
    const int o = withBase ? 1 : 0;
    for (int k = 0; k < nf; ++k) {
        int from, to;
        double run;
        if (forward) {
            from = 0;
            to = k + 1;
            run = differenceValues_[to] - freeValues[k];
        } else {
            // With the base row present, variable k = 2 has its lower point in row 5 and its upper
            // one in row 6.
            from = 2 * k + o;
            to = from + 1;
            run = differenceValues_[to] - differenceValues_[from];
        }
        // A variable whose bounds coincide cannot be moved; its derivative is left at 0.
        const double inverse = run != 0.0 ? 1.0 / run : 0.0;
        objectiveGradient[k] =
            (request.requestObjectives[to] - request.requestObjectives[from]) * inverse;
        const double* cTo = request.constraintsOf(to);
        const double* cFrom = request.constraintsOf(from);
        // The Jacobian is stored by constraint, nf entries each; callEngine transposes it into the
        // engine's column order.
        for (int j = 0; j < m; ++j)
            constraintJacobian[static_cast<std::size_t>(j) * nf + k] =
                (cTo[j] - cFrom[j]) * inverse;
    }
}

// A negative satisfaction counts as a violation once it exceeds the margin: with a margin of 0.01,
// -0.005 still passes and -0.02 does not.
bool ContinuousSubproblem::violatesConstraints() const {
    for (int j = 0; j < subproblemConstraints; ++j) {
        if (constraintSatisfaction(subproblemConstraintValues[j], equality_[j]) <
            -settings.feasibilityMargin)
            return true;
    }
    return false;
}

// Hands the scaled problem to the engine: F = objectiveScale f; G_j = s_j c_j for the m
// problem constraints (the equalities in the leading rows), then u_k (up_k - x_k) and
// t_k (x_k - lo_k) for the free variables' bounds; values and gradients go over negated.
int ContinuousSubproblem::callEngine(SubproblemRequest& request, bool start) {
    // The engine sees M = m + 2 nf constraints, as each free variable adds an upper and a lower
    // bound row. With m = 3 and nf = 2 there are 7 rows, the bounds in rows 3 to 6.
    const int nf = freeCount;
    const int m = subproblemConstraints;
    const int M = m + 2 * nf;
    std::vector<double> G(static_cast<std::size_t>(M));
    std::vector<double> dG(static_cast<std::size_t>(M) * nf, 0.0);
    std::vector<double> dF(static_cast<std::size_t>(nf));
    std::vector<double> lambda(static_cast<std::size_t>(M), 0.0);
    auto gradientEntry = [&](int i, int k) -> double& {
        return dG[static_cast<std::size_t>(i) + static_cast<std::size_t>(k) * M];
    };
    // Value and gradient of a constraint share the factor s, which comes from its bound and so
    // stays the same over the whole run. After a failed response the neutral value replaces the
    // stored failure marker.
    for (int j = 0; j < m; ++j) {
        const double s = scaleFor(constraintBound_[j]);
        const int row = engineRow_[j];
        const double c =
            lastResponseFailed_ ? kRejectedTrialConstraint : subproblemConstraintValues[j];
        G[row] = -s * c;
        for (int k = 0; k < nf; ++k)
            gradientEntry(row, k) = -s * constraintJacobian[static_cast<std::size_t>(j) * nf + k];
    }
    // Inside the bounds both rows are zero or negative. For an unscaled x = 2 between 0 and 5 they
    // are -3 and -2, with gradients 1 and -1.
    for (int k = 0; k < nf; ++k) {
        const double u = scaleFor(freeUpper[k]);
        const double t = scaleFor(freeLower[k]);
        G[m + k] = -u * (freeUpper[k] - freeValues[k]);
        gradientEntry(m + k, k) = u;
        G[m + nf + k] = -t * (freeValues[k] - freeLower[k]);
        gradientEntry(m + nf + k, k) = -t;
    }
    // Uses the same factor as F, fixed at the first point, so the engine works on one consistent
    // function.
    for (int k = 0; k < nf; ++k) dF[k] = objectiveScale * objectiveGradient[k];
    const double F =
        lastResponseFailed_ ? kRejectedTrialObjective : objectiveScale * lastObjective_;

    // The status goes in as start or continue and comes back as the engine's request or ending.
    // freeValues is handed over as the engine's iterate, so the points requested below are built
    // from it.
    int status = start ? kSqpStart : kSqpContinue;
    const std::string stateFile = folder().pathOf(kSqpStateFile);
    std::string fileFailure;
    sqpStep(nf, freeValues.data(), F, dF.data(), M, subproblemEqualities, G.data(), dG.data(),
            lambda.data(), settings.maximumNumberOfSqpIterations, settings.tolerance, status,
            stateFile.c_str(), fileFailure);
    // Puts the multipliers back into the problem's constraint order; those of the bound rows are
    // dropped, and the scaling is not undone.
    for (int j = 0; j < m; ++j) multipliers[j] = lambda[engineRow_[j]];

    // The two requests set the phase that tells the next step how to read the responses. Every
    // ending returns the phase to kPhaseNew.
    switch (status) {
        case kSqpEvaluate:
            subproblemPhase = kPhaseValues;
            requestPoint(request);
            return kSubproblemEvaluate;
        case kSqpGradients:
            subproblemPhase = kPhaseGradients;
            // Forward differences need the base row again; central ones do without it, which saves
            // an evaluation.
            requestDifferencePoints(request, settings.gradientMethod == kForwardDifferences);
            return kSubproblemEvaluate;
        case kSqpFinished:
            return finish();
        case kSqpStateFailed:
        case kSqpStateWriteFailed:
            subproblemPhase = kPhaseNew;
            folder().recordFailure(stateFile, status == kSqpStateFailed ? "read" : "write",
                                   fileFailure);
            return kSubproblemFileFailed;
        case kSqpOutOfMemory:
            subproblemPhase = kPhaseNew;
            return kSubproblemNoMemory;
        default:
            subproblemPhase = kPhaseNew;
            return kSubproblemEngineFailed;
    }
}

// Overwrites the visible results but leaves lastObjective_ and lastResponseFailed_ alone;
// callEngine reads the flag to substitute its rejection values.
void ContinuousSubproblem::markFailedResponse() {
    subproblemObjective = kUnsolvedObjective;
    std::fill(subproblemConstraintValues.begin(), subproblemConstraintValues.end(),
              kFailedConstraintValue);
}

// Ends the subproblem at the last evaluated point and closes its report. The result is infeasible
// or solved by the constraint values stored with that point, unless its response failed.
int ContinuousSubproblem::finish() {
    const int m = subproblemConstraints;
    subproblemPhase = kPhaseNew;
    subproblemObjective = lastObjective_;
    const std::string report = folder().pathOf(kSqpReportFile);
    appendSqpReportLine(report, lastObjective_, m, subproblemConstraintValues.data(),
                        static_cast<int>(fixedValues.size()), fixedValues.data(), freeCount,
                        freeValues.data());
    appendSqpReportEnd(report);
    // The engine may end at a trial point it rejected; one whose response failed is no result.
    if (lastResponseFailed_) {
        markFailedResponse();
        return kSubproblemFailedResponse;
    }
    return violatesConstraints() ? kSubproblemInfeasible : kSubproblemSolved;
}

// Call it again with the evaluated request as long as it returns kSubproblemEvaluate; any other
// code is final for this subproblem.
int ContinuousSubproblem::solveSubproblemStep(SubproblemRequest& request) {
    const int nf = freeCount;
    const int m = subproblemConstraints;
    try {
        switch (subproblemPhase) {
            case kPhaseNew:
                // With nothing free there is nothing to optimise, so one evaluation of the held
                // values settles the subproblem. Otherwise the base and its difference points are
                // requested together, as the engine's first call needs values and gradients at
                // once.
                if (nf == 0) {
                    requestPoint(request);
                    subproblemPhase = kPhaseValues;
                } else {
                    requestDifferencePoints(request, true);
                    subproblemPhase = kPhaseFirstValues;
                }
                return kSubproblemEvaluate;

            case kPhaseValues:
            case kPhaseFirstValues: {
                const bool first = subproblemPhase == kPhaseFirstValues;
                // A failed response at the subproblem's first point, or at its only one,
                // leaves nothing to optimise. A trial point of a line search is only rejected,
                // and its step shrinks.
                const bool pointFailed = !usableResponse(request, 0);
                if ((first || nf == 0) && pointFailed) {
                    subproblemPhase = kPhaseNew;
                    markFailedResponse();
                    return kSubproblemFailedResponse;
                }
                const double f0 = request.requestObjectives[0];
                const double* c0 = request.constraintsOf(0);
                // Set once per subproblem; rescaling at later points would change the objective
                // under the engine.
                if (first) objectiveScale = scaleFor(f0);
                std::copy(c0, c0 + m, subproblemConstraintValues.begin());
                lastObjective_ = f0;
                lastResponseFailed_ = pointFailed;
                // Has to follow the copy above, which would otherwise put the unusable constraint
                // values back.
                if (pointFailed) markFailedResponse();
                if (nf == 0) {
                    subproblemPhase = kPhaseNew;
                    // An infeasible fixed point returns before the objective is stored, so
                    // subproblemObjective keeps its unsolved value.
                    if (checkFixedFeasibility && violatesConstraints())
                        return kSubproblemFixedInfeasible;
                    subproblemObjective = f0;
                    return kSubproblemSolved;
                }
                // Without usable differences there is no direction: the subproblem ends at its
                // first point.
                if (first && !usableResponses(request)) return finish();
                if (first) differentiate(request, true);
                // Logs the point before the engine runs, because the engine may move freeValues to
                // the next trial point. Its start status is passed just for the first point.
                appendSqpReportLine(folder().pathOf(kSqpReportFile), f0, m, c0,
                                    static_cast<int>(fixedValues.size()), fixedValues.data(), nf,
                                    freeValues.data());
                return callEngine(request, first);
            }

            case kPhaseGradients:
                // Nor here: the subproblem ends at the iterate the engine has accepted, whose
                // values are the last evaluated.
                if (!usableResponses(request)) return finish();
                differentiate(request, settings.gradientMethod == kForwardDifferences);
                return callEngine(request, false);

            // A phase outside the known ones ends the subproblem as an engine failure.
            default:
                subproblemPhase = kPhaseNew;
                return kSubproblemEngineFailed;
        }
    } catch (const std::bad_alloc&) {
        // Catches failures from building requests as well as from the engine's work arrays; with
        // the phase reset, stale responses are not read as an answer.
        subproblemPhase = kPhaseNew;
        return kSubproblemNoMemory;
    }
}

}  // namespace varno
