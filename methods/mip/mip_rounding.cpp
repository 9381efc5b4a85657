/*
 * Turns a relaxed solution into subproblems whose discrete variables are all fixed. In nearest
 * mode setUp() snaps the relaxable values and saves the relaxed solution; if that subproblem
 * fails, failed() ranks combinations of neighbouring values from the saved copy and hands them to
 * setUp() one per call. startNearest() must therefore precede the rounding of each new relaxed
 * solution, and allocate() must have sized the candidate table before candidates are built. An
 * exhausted list leads to the feasibility phase once and to an error the next time.
 */
#include "methods/mip/mip_rounding.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_value_grid.h"

namespace varno {

namespace {
constexpr int kKept = kCandidateRows - 1;

// Where a combination goes among the kept candidates (`count` of them).
int insertionSlot(const RoundingCandidates& out, int count, double v, double f, double fr) {
    for (int t = 0; t < count; ++t) {
        const double vt = out.violation[t];
        if (v == 0.0) {
            // Feasible: candidates whose linearised objective stays at or above the relaxed
            // one come first in increasing F, then those below it in decreasing F.
            if (vt != 0.0) return t;
            const double ft = out.objective[t];
            // With fr = 10 and kept objectives 10.5, 12, 9, 7, a new f = 11 goes before 12 (slot
            // 1) and a new f = 8 before 7 (slot 3).
            if ((f >= fr && fr > ft) || (f >= fr && ft > f) || (fr > f && fr > ft && f > ft)) {
                return t;
            }
        } else if (vt < v) {
            return t;
        }
    }
    return count;
}
}  // namespace

void enumerateRoundingCandidates(const RoundingInput& in, RoundingCandidates& out) {
    const int nR = in.relaxable;
    const int m = in.constraints;
    const int nf = in.freeCount;
    const int e = std::min(kMaxEnumerated, nR);
    auto jac = [&](int j, int r) { return in.jacobian[static_cast<size_t>(j) * nf + r]; };

    std::vector<double> weight(nR, 0.0);
    for (int r = 0; r < nR; ++r) {
        for (int j = 0; j < m; ++j) {
            // The sum is signed: only the multiplier loses its sign, so roundings that lower the
            // weighted constraints get negative weights and sort to the end, where the enumerated
            // variables are taken from.
            weight[r] += std::fabs(in.multipliers[j]) * jac(j, r) * (in.nearest[r] - in.x[r]);
        }
    }
    std::vector<int> order(nR);
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps equal weights in index order, so the choice of enumerated variables is
    // reproducible.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return weight[a] > weight[b]; });

    // Contributions of the variables that take their nearest value in every combination.
    std::vector<double> value(nR, 0.0);
    std::vector<double> baseL(in.c, in.c + m);
    double baseF = in.objective;
    for (int t = 0; t < nR - e; ++t) {
        const int r = order[t];
        value[r] = in.nearest[r];
        const double d = value[r] - in.x[r];
        for (int j = 0; j < m; ++j) baseL[j] += d * jac(j, r);
        baseF += d * in.gradient[r];
    }

    out.values.assign(kCandidateRows, std::vector<double>(nR, 0.0));
    out.violation.assign(kCandidateRows, 0.0);
    out.objective.assign(kCandidateRows, 0.0);
    int count = 0;
    std::vector<double> linear(m);
    // e is at most 20, so the shift fits a long. Without relaxable variables it gives a single,
    // empty combination.
    const long combinations = 1L << e;
    for (long combination = 0; combination < combinations; ++combination) {
        // Counter in base 2 over the enumerated variables, the last one flipping first;
        // a 0 digit takes the lower value.
        for (int t = 0; t < e; ++t) {
            const int r = order[nR - e + t];
            const bool up = (combination >> (e - 1 - t)) & 1L;
            value[r] = up ? in.above[r] : in.below[r];
        }
        linear = baseL;
        double f = baseF;
        for (int t = nR - e; t < nR; ++t) {
            const int r = order[t];
            const double d = value[r] - in.x[r];
            for (int j = 0; j < m; ++j) linear[j] += d * jac(j, r);
            f += d * in.gradient[r];
        }
        double v = 0.0;
        for (int j = 0; j < m; ++j) {
            const double l =
                constraintSatisfaction(linear[j], in.equality != nullptr && in.equality[j]);
            // Violations within the margin are dropped entirely, so v stays exactly 0.0 for an
            // acceptable combination; insertionSlot() depends on that with its comparison to zero.
            if (l < -in.feasibilityMargin) v += l;
        }
        const int slot = insertionSlot(out, count, v, f, in.objective);
        if (slot >= kKept) continue;
        // While there is room the shift opens a new row at count; once full it starts at the last
        // kept row, whose candidate drops out. Swapping the rows avoids copying them, and the row
        // that ends up at slot is overwritten below.
        const int last = std::min(count, kKept - 1);
        for (int t = last; t > slot; --t) {
            out.values[t].swap(out.values[t - 1]);
            out.violation[t] = out.violation[t - 1];
            out.objective[t] = out.objective[t - 1];
        }
        out.values[slot] = value;
        out.violation[slot] = v;
        out.objective[slot] = f;
        if (count < kKept) ++count;
    }
    out.values.resize(count);
    out.violation.resize(count);
    out.objective.resize(count);
}

}  // namespace varno

namespace varno::mip {

bool RoundingPhase::allocate(int relaxable) {
    try {
        candidates_.assign(kCandidateRows, std::vector<double>(relaxable, 0.0));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Works from the subproblem solved last. Its leading k fixed values are the non-relaxable ones and
// are kept; the relaxable positions behind them come from snapping or from the current candidate.
int RoundingPhase::setUp(SqpBasedMip& s) {
    const int k = s.modelSize;
    const int nR = s.numberOfRelaxable;
    const int continuousCount = s.numberOfVariables - s.numberOfDiscrete;
    const ContinuousSubproblem& sub = s.subproblem;
    std::vector<double> held, continuous;
    try {
        held.assign(sub.fixedValues.begin(), sub.fixedValues.begin() + k);
        held.resize(s.numberOfDiscrete, 0.0);
        // Counting from the end skips the relaxable values that lead the free variables of a
        // relaxed subproblem.
        continuous.assign(sub.freeValues.end() - continuousCount, sub.freeValues.end());
        // The copy has to be made before setUpFixed(), since sub refers to the subproblem object
        // that the rounded problem will use next.
        if (mode_ == RoundingMode::kNearest) {
            relaxed_.held = true;
            relaxed_.objective = sub.subproblemObjective;
            relaxed_.constraints = sub.subproblemConstraintValues;
            relaxed_.solution = sub.freeValues;
            relaxed_.gradient = sub.objectiveGradient;
            relaxed_.jacobian = sub.constraintJacobian;
            relaxed_.multipliers = sub.multipliers;
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    for (int r = 0; r < nR; ++r) {
        held[k + r] = mode_ == RoundingMode::kNearest
                          ? s.snap(k + r, sub.freeValues[r], kSnapNearest)
                          : candidates_[index_][r];
    }
    return s.setUpFixed(held.data(), continuous.data(), true);
}

// Enumerates the candidates once, then tries them one after the other.
int RoundingPhase::failed(SqpBasedMip& s) {
    // The first failure after a nearest rounding builds the list and starts at candidate 0; later
    // failures only move the index. The mode is switched before setUp(), which reads
    // candidates_[index_] in this mode.
    if (mode_ != RoundingMode::kCandidates) {
        index_ = 0;
        count_ = 0;
        mode_ = RoundingMode::kCandidates;
        if (buildCandidates(s) != 0) return kErrorRounded;
        if (count_ == 0) return exhausted(s);
    } else {
        ++index_;
        if (index_ >= count_) return exhausted(s);
    }
    if (setUp(s) != 0) return kErrorRounded;
    s.state_ = SearchState::kRoundingSolve;
    return 0;
}

// No method of this class clears the flag, so a second exhaustion ends the search even when it
// concerns another relaxed solution.
int RoundingPhase::exhausted(SqpBasedMip& s) {
    if (exhaustedOnce_) return kErrorNoFeasibleCandidate;
    exhaustedOnce_ = true;
    s.state_ = SearchState::kFeasibilityStart;
    return 0;
}

// Builds the rounding candidates of the relaxed solution kept by the last nearest rounding,
// then discards that solution.
int RoundingPhase::buildCandidates(const SqpBasedMip& s) {
    const int nR = s.numberOfRelaxable;
    const int k = s.modelSize;
    count_ = 0;
    // Without a saved solution the count stays 0, which failed() treats as an exhausted list.
    if (!relaxed_.held) return 0;
    std::vector<double> nearest(nR), below(nR), above(nR);
    for (int r = 0; r < nR; ++r) {
        const double x = relaxed_.solution[r];
        nearest[r] = s.snap(k + r, x, kSnapNearest);
        below[r] = s.snap(k + r, x, kSnapDown);
        above[r] = s.snap(k + r, x, kSnapUp);
    }
    RoundingInput in;
    in.relaxable = nR;
    in.constraints = s.numberOfConstraints;
    // The row length of the Jacobian covers all free variables, not just the nR relaxable ones at
    // its front.
    in.freeCount = static_cast<int>(relaxed_.solution.size());
    in.x = relaxed_.solution.data();
    in.objective = relaxed_.objective;
    in.c = relaxed_.constraints.data();
    in.gradient = relaxed_.gradient.data();
    in.jacobian = relaxed_.jacobian.data();
    in.multipliers = relaxed_.multipliers.data();
    in.equality = s.constraintEquality.data();
    in.nearest = nearest.data();
    in.below = below.data();
    in.above = above.data();
    in.feasibilityMargin = s.settings.feasibilityMargin;
    RoundingCandidates out;
    enumerateRoundingCandidates(in, out);
    count_ = static_cast<int>(out.values.size());
    // The enumeration keeps at most 49 candidates, so they fit the 50 rows made by allocate().
    for (int t = 0; t < count_; ++t) candidates_[t] = out.values[t];
    // Clears held and frees the arrays; another list can be built only after a new nearest
    // rounding has saved its solution.
    relaxed_ = RelaxedSolution();
    return 0;
}

}  // namespace varno::mip
