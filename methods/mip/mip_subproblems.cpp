// The continuous subproblems of the search: their set-up, their caches and advancing them by
// one request.
#include <new>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_files.h"
#include "methods/mip/mip_search_states.h"

using namespace varno;
using namespace varno::mip;

// ---- subproblems ----------------------------------------------------------------------------

int SqpBasedMip::setUpSubproblem(bool relaxed,
                                 const double* held,
                                 const double* freeStart,
                                 bool checkFeasibility) {
    // The kind alone decides the split: nf variables stay free and the other numberOfVariables -
    // nf are held. Both input arrays must have at least these lengths, since the copies below read
    // that far.
    const int nf = ContinuousSubproblem::freeCountFor(
        relaxed ? SubproblemKind::Relaxed : SubproblemKind::Fixed, numberOfVariables,
        numberOfDiscrete, numberOfRelaxable);
    // The arrays passed in may belong to the subproblem being replaced.
    std::vector<double> heldCopy, freeCopy;
    try {
        heldCopy.assign(held, held + (numberOfVariables - nf));
        freeCopy.assign(freeStart, freeStart + nf);
    } catch (const std::bad_alloc&) {
        // Nothing has been changed yet at this point, so the previous subproblem and its flags
        // remain in place when memory runs out.
        return 1;
    }
    const int code = subproblem.setUpSubproblem(nf, heldCopy.data(), freeCopy.data(), lower.data(),
                                                upper.data());
    // Callers see 0 for success and a positive number for failure; a negative code becomes 1. The
    // flags below are then left unset.
    if (code != 0) return code > 0 ? code : 1;
    subproblem.checkFixedFeasibility = checkFeasibility;
    subproblemRelaxed = relaxed;
    // Makes the next advanceSubproblem call consult the cache once before any solving.
    subproblemNew = true;
    return 0;
}

int SqpBasedMip::setUpFixed(const double* discrete,
                            const double* continuous,
                            bool checkFeasibility) {
    return setUpSubproblem(false, discrete, continuous, checkFeasibility);
}

int SqpBasedMip::setUpRelaxed(const double* held, const double* freeStart, bool checkFeasibility) {
    return setUpSubproblem(true, held, freeStart, checkFeasibility);
}

// This is only the overall setting; look-up and storing each check in addition that the cache of
// the kind in hand is enabled.
bool SqpBasedMip::cacheApplies() const { return settings.cacheSubproblems; }

// A relaxed subproblem without free variables is one evaluation whose feasibility is judged
// only when the search asks for it (not for the model's stencils and the feasibility probes).
// Its record keeps the objective and the constraint values even when the judgement failed it,
// and a hit is judged again, so that a stencil's result never passes an infeasible point to a
// subproblem that must be feasible, and a failed judgement never withholds a stencil's value.
bool SqpBasedMip::judgedOnHit() const { return subproblemRelaxed && subproblem.freeCount == 0; }

// The two kinds have different record layouts, so their records must not share a cache.
SubproblemCache& SqpBasedMip::cacheFor(bool relaxed) { return relaxed ? relaxedCache : fixedCache; }

// kPending means here that no record was found and the subproblem has to be solved. On a hit the
// record overwrites the subproblem's results, as if it had just been solved.
SubproblemOutcome SqpBasedMip::lookUpSubproblem() {
    SubproblemCache& cache = cacheFor(subproblemRelaxed);
    if (!cache.enabled()) return SubproblemOutcome::kPending;
    std::vector<double> record;
    // The held values are the whole key: a record is reused even if this set-up gave the free
    // variables another start.
    if (!cache.lookup(subproblem.fixedValues.data(), record)) return SubproblemOutcome::kPending;
    const int nf = subproblem.freeCount;
    const int held = numberOfVariables - nf;
    const int m = numberOfConstraints;
    // A fixed record is the held values, the free solution, then the objective. With 5 variables
    // and nf = 2, held is 3, the solution sits at 3 and 4 and the objective at 5.
    if (!subproblemRelaxed) {
        subproblem.freeValues.assign(record.begin() + held, record.begin() + held + nf);
        subproblem.subproblemObjective = record[held + nf];
        return hitOutcome();
    }
    const RelaxedRecordLayout layout = relaxedRecordLayout(numberOfVariables, m, held);
    const double* r = record.data();
    subproblem.freeValues.assign(r + layout.solution, r + layout.solution + nf);
    subproblem.subproblemObjective = r[layout.objective];
    subproblem.subproblemConstraintValues.assign(r + layout.constraints,
                                                 r + layout.constraints + m);
    subproblem.objectiveGradient.assign(r + layout.gradient, r + layout.gradient + nf);
    subproblem.constraintJacobian.assign(r + layout.jacobian, r + layout.jacobian + m * nf);
    subproblem.multipliers.assign(r + layout.multipliers, r + layout.multipliers + m);
    // An unsolved record skips the judgement and fails in hitOutcome. Otherwise one constraint
    // below the margin is enough to fail: with a margin of 1e-6, a satisfaction of -1e-5 fails and
    // -1e-7 passes.
    if (subproblem.subproblemObjective != ContinuousSubproblem::kUnsolvedObjective &&
        judgedOnHit() && subproblem.checkFixedFeasibility) {
        for (int j = 0; j < m; ++j) {
            if (constraintSatisfaction(subproblem.subproblemConstraintValues[j],
                                       constraintEquality[j]) < -settings.feasibilityMargin) {
                return SubproblemOutcome::kFailed;
            }
        }
    }
    return hitOutcome();
}

// Failures are cached too, marked by the unsolved objective, so a subproblem known to fail is not
// solved again.
SubproblemOutcome SqpBasedMip::hitOutcome() const {
    return subproblem.subproblemObjective == ContinuousSubproblem::kUnsolvedObjective
               ? SubproblemOutcome::kFailed
               : SubproblemOutcome::kSolved;
}

void SqpBasedMip::storeSubproblem(int status) {
    SubproblemCache& cache = cacheFor(subproblemRelaxed);
    if (!cache.enabled()) return;
    const int nf = subproblem.freeCount;
    const int held = numberOfVariables - nf;
    const int m = numberOfConstraints;
    // The failure mark stands unless one of the two branches below finds a usable objective.
    double objective = ContinuousSubproblem::kUnsolvedObjective;
    if (status == kSubproblemSolved) {
        objective = subproblem.subproblemObjective;
    } else if (status == kSubproblemFixedInfeasible && judgedOnHit()) {
        objective = pending.requestObjectives[0];  // the single point's objective
    }
    std::vector<double> record;
    try {
        // Zeros fill whatever the copies below do not reach, as they stop at the end of a source
        // vector shorter than its slot.
        record.assign(static_cast<size_t>(cache.recordLength()), 0.0);
    } catch (const std::bad_alloc&) {
        // Losing a record costs only a later repeat of the work; the outcome of the current
        // subproblem is unaffected.
        return;
    }
    double* r = record.data();
    auto copy = [](const std::vector<double>& from, int count, double* to) {
        for (int i = 0; i < count && i < static_cast<int>(from.size()); ++i) to[i] = from[i];
    };
    copy(subproblem.fixedValues, held, r);
    if (!subproblemRelaxed) {
        copy(subproblem.freeValues, nf, r + held);
        r[held + nf] = objective;
    } else {
        const RelaxedRecordLayout layout = relaxedRecordLayout(numberOfVariables, m, held);
        copy(subproblem.freeValues, nf, r + layout.solution);
        r[layout.objective] = objective;
        copy(subproblem.subproblemConstraintValues, m, r + layout.constraints);
        copy(subproblem.objectiveGradient, nf, r + layout.gradient);
        copy(subproblem.constraintJacobian, m * nf, r + layout.jacobian);
        copy(subproblem.multipliers, m, r + layout.multipliers);
    }
    cache.store(r);
}

// Called repeatedly until the outcome is no longer kPending. Each call performs one solver step,
// which either leaves a request for values or ends the subproblem.
SubproblemOutcome SqpBasedMip::advanceSubproblem() {
    if (subproblemNew) {
        subproblemNew = false;
        // Remembered for the subproblem's whole life, so that storing at its end follows the same
        // decision as the look-up at its start.
        subproblemCached = cacheApplies();
        if (subproblemCached) {
            const SubproblemOutcome hit = lookUpSubproblem();
            if (hit != SubproblemOutcome::kPending) return hit;
        }
    }
    const int status = solveSubproblemStep();
    if (status == kSubproblemEvaluate) {
        request_ = 1;
        previousRequest_ = 1;
        return SubproblemOutcome::kPending;
    }
    const bool solved = status == kSubproblemSolved;
    if (subproblemCached) storeSubproblem(status);
    return solved ? SubproblemOutcome::kSolved : SubproblemOutcome::kFailed;
}

// The comparison is strict: an objective of 3.0 against a best of 3.0 is no improvement, and
// neither is one that is not a number.
bool SqpBasedMip::improved(SubproblemOutcome outcome) const {
    return outcome == SubproblemOutcome::kSolved && subproblem.subproblemObjective < bestObjective;
}

int SqpBasedMip::acceptSubproblem() {
    // Accepted subproblems hold every discrete position; their free values end with the
    // continuous part.
    const int continuousCount = numberOfVariables - numberOfDiscrete;
    const double* freeValues = subproblem.freeValues.data();
    // Skips any free values ahead of the continuous ones, so freeCount must be at least
    // continuousCount. With 7 variables, 4 discrete, and 3 free values, the offset is 0.
    const double* continuous = freeValues + (subproblem.freeCount - continuousCount);
    return accept(subproblem.fixedValues.data(), continuous, subproblem.subproblemObjective,
                  subproblem.subproblemConstraintValues.data());
}

// Copies the first count entries of the current point, which must have that many. Running out of
// memory is reported as false instead of an exception.
bool SqpBasedMip::copyPointHead(std::vector<double>& held, int count) const {
    try {
        held.assign(point.begin(), point.begin() + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
