// Candidate enumeration of the rounding, against a direct ranking of every combination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "methods/mip/mip_rounding.h"

using namespace varno;

namespace {

// One combination of the reference ranking: v sums the violated linearised constraints, so it is 0
// when feasible and negative otherwise, and f is the linearised objective.
struct Scored {
    std::vector<double> values;
    double v, f;
    long order;
};

TEST(MipRounding, KeepsTheBestCombinationsInTheirRankOrder) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        srand48(seed);
        const int nR = 3 + int(drand48() * 4);  // 3 .. 6 relaxable, up to 64 combinations
        const int m = 1 + int(drand48() * 3);
        // One free variable more than the relaxable ones, so a row of the Jacobian is longer than
        // nR and a mix-up of the two lengths would show.
        const int nf = nR + 1;
        std::vector<double> x(nR), nearest(nR), below(nR), above(nR), g(nf), c(m), lambda(m),
            jac(size_t(m) * nf);
        for (int r = 0; r < nR; ++r) {
            below[r] = std::floor(drand48() * 5);
            above[r] = below[r] + 1;
            x[r] = below[r] + drand48();
            nearest[r] = x[r] - below[r] < 0.5 ? below[r] : above[r];
        }
        for (double& v : g) v = drand48() * 4 - 2;
        for (double& v : jac) v = drand48() * 4 - 2;
        // From -0.1 up to 0.5, so that some constraints are already violated at the relaxed point.
        for (double& v : c) v = drand48() * 0.6 - 0.1;
        for (double& v : lambda) v = drand48() * 2 - 1;
        // Receives pointers into the vectors above, which must stay alive and unresized through
        // the call.
        RoundingInput in;
        in.relaxable = nR;
        in.constraints = m;
        in.freeCount = nf;
        in.x = x.data();
        in.objective = 1.5;
        in.c = c.data();
        in.gradient = g.data();
        in.jacobian = jac.data();
        in.multipliers = lambda.data();
        in.nearest = nearest.data();
        in.below = below.data();
        in.above = above.data();
        in.feasibilityMargin = 1e-3;
        RoundingCandidates out;
        enumerateRoundingCandidates(in, out);

        // Every relaxable variable is enumerated here (nR <= 20): score all combinations.
        std::vector<Scored> all;
        for (long code = 0; code < (1L << nR); ++code) {
            Scored s;
            s.values.resize(nR);
            s.order = code;
            // Weight order decides which variable is the counter's last digit.
            std::vector<double> weight(nR, 0.0);
            std::vector<int> byWeight(nR);
            for (int r = 0; r < nR; ++r) {
                for (int j = 0; j < m; ++j)
                    weight[r] += std::fabs(lambda[j]) * jac[size_t(j) * nf + r] * (nearest[r] - x[r]);
                byWeight[r] = r;
            }
            // Largest weight first; equal weights keep their index order.
            std::stable_sort(byWeight.begin(), byWeight.end(),
                             [&](int a, int b) { return weight[a] > weight[b]; });
            for (int t = 0; t < nR; ++t) {
                const int r = byWeight[t];
                // The heaviest variable takes the highest bit. With nR = 3, code 1 puts only the
                // lightest variable at its upper value.
                s.values[r] = ((code >> (nR - 1 - t)) & 1) ? above[r] : below[r];
            }
            s.v = 0.0;
            s.f = in.objective;
            for (int j = 0; j < m; ++j) {
                double l = c[j];
                for (int r = 0; r < nR; ++r) l += (s.values[r] - x[r]) * jac[size_t(j) * nf + r];
                // With a margin of 0.001, a value of -0.3 adds -0.3 to v, while -0.0005 adds
                // nothing and v stays exactly 0, which the ranking below relies on.
                if (l < -in.feasibilityMargin) s.v += l;
            }
            for (int r = 0; r < nR; ++r) s.f += (s.values[r] - x[r]) * g[r];
            all.push_back(s);
        }
        // Feasible first: objectives at or above the relaxed one increasing, then the ones
        // below it decreasing; then the violated ones, least violated first; ties by order.
        const double fr = in.objective;
        auto rank = [&](const Scored& a, const Scored& b) {
            const bool fa = a.v == 0.0, fb = b.v == 0.0;
            if (fa != fb) return fa;
            if (!fa) return a.v > b.v;
            const bool ua = a.f >= fr, ub = b.f >= fr;
            if (ua != ub) return ua;
            // With a relaxed objective of 1.5, feasible objectives rank as 1.6, 1.9, 1.4, 1.0.
            return ua ? a.f < b.f : a.f > b.f;
        };
        // The list was built in code order, so a stable sort settles ties by that order.
        std::stable_sort(all.begin(), all.end(), rank);
        const size_t kept = std::min<size_t>(all.size(), kCandidateRows - 1);
        ASSERT_EQ(out.values.size(), kept) << "seed " << seed;
        for (size_t t = 0; t < kept; ++t) {
            // Exact comparison works because the entries are whole numbers taken from below or
            // above; the violation is a rounded sum and gets a tolerance.
            EXPECT_EQ(out.values[t], all[t].values) << "seed " << seed << " rank " << t;
            EXPECT_NEAR(out.violation[t], all[t].v, 1e-12);
        }
    }
}

}  // namespace
