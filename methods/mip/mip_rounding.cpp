#include "methods/mip/mip_rounding.h"

#include <algorithm>
#include <cmath>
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
            weight[r] += std::fabs(in.multipliers[j]) * jac(j, r) * (in.nearest[r] - in.x[r]);
        }
    }
    std::vector<int> order(nR);
    std::iota(order.begin(), order.end(), 0);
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
            if (l < -in.feasibilityMargin) v += l;
        }
        const int slot = insertionSlot(out, count, v, f, in.objective);
        if (slot >= kKept) continue;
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

// Builds the rounding candidates of the relaxed solution kept by the last nearest rounding,
// then discards that solution.
int SqpBasedMip::buildCandidates() {
    using namespace varno;
    const int nR = numberOfRelaxable;
    const int k = modelSize;
    candidateCount = 0;
    if (!relaxedSolution.held) return 0;
    std::vector<double> nearest(nR), below(nR), above(nR);
    for (int r = 0; r < nR; ++r) {
        const double x = relaxedSolution.solution[r];
        nearest[r] = snap(k + r, x, kSnapNearest);
        below[r] = snap(k + r, x, kSnapDown);
        above[r] = snap(k + r, x, kSnapUp);
    }
    RoundingInput in;
    in.relaxable = nR;
    in.constraints = numberOfConstraints;
    in.freeCount = static_cast<int>(relaxedSolution.solution.size());
    in.x = relaxedSolution.solution.data();
    in.objective = relaxedSolution.objective;
    in.c = relaxedSolution.constraints.data();
    in.gradient = relaxedSolution.gradient.data();
    in.jacobian = relaxedSolution.jacobian.data();
    in.multipliers = relaxedSolution.multipliers.data();
    in.equality = constraintEquality.data();
    in.nearest = nearest.data();
    in.below = below.data();
    in.above = above.data();
    in.feasibilityMargin = feasibilityMargin;
    RoundingCandidates out;
    enumerateRoundingCandidates(in, out);
    candidateCount = static_cast<int>(out.values.size());
    for (int t = 0; t < candidateCount; ++t) candidates[t] = out.values[t];
    relaxedSolution = RelaxedSolution();
    return 0;
}
