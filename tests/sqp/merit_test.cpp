#include "methods/sqp/merit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using varno::kLineSearchFailed;
using varno::kLineSearchStart;
using varno::kLineSearchWaiting;

// A small configuration: N = 2 variables in [-1, 1], M = 3 constraints, the first an equality.
struct MeritCase {
    int m = 3, me = 1, n = 2, mmax = 3;
    std::vector<double> x{0.3, -0.9};
    double f = 1.5;
    std::vector<double> g{0.2, -0.4, 0.7};
    std::vector<double> df{0.5, -1.0};
    std::vector<double> dg{1.0, 0.5, -2.0, 0.0, 1.5, 0.25};  // column-major 3 x 2
    // M + 2N estimates and penalties: constraints, lower bounds, upper bounds.
    std::vector<double> v{0.3, 0.1, 0.0, 0.05, 0.2, 0.0, 0.01};
    std::vector<double> r{2.0, 0.5, 1.0, 0.5, 3.0, 1.0, 0.2};
    std::vector<double> xl{-1.0, -1.0}, xu{1.0, 1.0};
    std::vector<int> active = std::vector<int>(2 * 3 + 10, 0);

    double phi(const std::vector<double>& xs,
               const std::vector<double>& gs,
               double fs,
               const std::vector<double>& vs) {
        double out = 0.0;
        varno::meritFunction(m, me, n, xs.data(), fs, gs.data(), vs.data(), r.data(), xl.data(),
                             xu.data(), active.data(), out);
        return out;
    }
};

TEST(MeritFunction, ConstraintOutsideAndInsideTheSetJ) {
    // One inequality with R = 0.01 and V = 0: with g = 0.5 it holds (0 < 0.005) and adds
    // nothing; with g = -0.5 it is in J and adds -(0 + 0.0025) * (-0.5) = 0.00125. The bounds
    // are far from active with zero estimates, so they add nothing either.
    const int m = 1, me = 0, n = 1;
    const double x[] = {0.0}, xl[] = {-1.0}, xu[] = {1.0};
    const double v[] = {0.0, 0.0, 0.0}, r[] = {0.01, 0.01, 0.01};
    int active[12] = {};
    double phi = 0.0;
    const double holds[] = {0.5};
    varno::meritFunction(m, me, n, x, 2.0, holds, v, r, xl, xu, active, phi);
    EXPECT_EQ(phi, 2.0);
    EXPECT_EQ(active[1], 0);
    const double violated[] = {-0.5};
    varno::meritFunction(m, me, n, x, 2.0, violated, v, r, xl, xu, active, phi);
    EXPECT_DOUBLE_EQ(phi, 2.0 + 0.00125);
    EXPECT_EQ(active[1], 1);
}

TEST(MeritFunction, GradientMatchesCentralDifferences) {
    // The merit function is smooth away from the switching surfaces of J and of the bound
    // terms, so its gradient in x (with g and F linearised) and in V is checked numerically.
    MeritCase c;
    std::vector<double> dphi(c.n + c.m + 2 * c.n);
    c.phi(c.x, c.g, c.f, c.v);
    varno::meritGradient(c.m, c.n, c.x.data(), c.g.data(), c.df.data(), c.dg.data(), c.mmax,
                         c.v.data(), c.r.data(), c.xl.data(), c.xu.data(), c.active.data(),
                         dphi.data());
    const double h = 1e-6;
    auto linearised = [&](const std::vector<double>& xs, std::vector<double>& gs, double& fs) {
        fs = c.f;
        gs = c.g;
        for (int i = 0; i < c.n; ++i) {
            fs += c.df[i] * (xs[i] - c.x[i]);
            for (int j = 0; j < c.m; ++j) gs[j] += c.dg[j + i * c.mmax] * (xs[i] - c.x[i]);
        }
    };
    for (int i = 0; i < c.n; ++i) {
        std::vector<double> xp = c.x, xm = c.x, gp, gm;
        xp[i] += h;
        xm[i] -= h;
        double fp, fm;
        linearised(xp, gp, fp);
        linearised(xm, gm, fm);
        const double numeric = (c.phi(xp, gp, fp, c.v) - c.phi(xm, gm, fm, c.v)) / (2 * h);
        EXPECT_NEAR(dphi[i], numeric, 1e-7) << "x" << i;
    }
    for (int k = 0; k < c.m + 2 * c.n; ++k) {
        std::vector<double> vp = c.v, vm = c.v;
        vp[k] += h;
        vm[k] -= h;
        const double numeric = (c.phi(c.x, c.g, c.f, vp) - c.phi(c.x, c.g, c.f, vm)) / (2 * h);
        EXPECT_NEAR(dphi[c.n + k], numeric, 1e-7) << "v" << k;
    }
}

TEST(UpdatePenalties, GrowsWithTheMultiplierChangeAndShrinksWithoutConstraints) {
    const double tiny = 1e-22;
    // M = 1, N = 1: t = 2M / (Q + 1 - DELTA) = 2 / (1 + 1) = 1; R_1 = max(1 * (3 - 1)^2,
    // min(0.01, 1 * 0.1)) = 4; the bounds have no multiplier change and keep min(R, ITER sqrt R).
    {
        const double u[] = {3.0, 0.0, 0.0}, v[] = {1.0, 0.0, 0.0};
        double r[] = {0.01, 0.01, 4.0};
        varno::updatePenalties(1, 1, 1.0, 0.0, 1e9, 1, tiny, u, v, r);
        EXPECT_DOUBLE_EQ(r[0], 4.0);
        EXPECT_DOUBLE_EQ(r[1], 0.01);
        EXPECT_DOUBLE_EQ(r[2], 2.0);  // min(4, 1 * sqrt(4))
    }
    // M = 0: t = 0 whenever Q exceeds TINY, so a bound penalty never grows.
    {
        const double u[] = {5.0, 7.0}, v[] = {0.0, 0.0};
        double r[] = {0.01, 9.0};
        varno::updatePenalties(0, 1, 0.5, 0.0, 1e9, 2, tiny, u, v, r);
        EXPECT_DOUBLE_EQ(r[0], 0.01);
        EXPECT_DOUBLE_EQ(r[1], 6.0);  // min(9, 2 * 3)
    }
    // Q below TINY: t is the ceiling, capped at the ceiling.
    {
        const double u[] = {1.0, 0.0}, v[] = {0.0, 0.0};
        double r[] = {0.01, 0.01};
        varno::updatePenalties(0, 1, 0.0, 0.0, 1e9, 1, tiny, u, v, r);
        EXPECT_DOUBLE_EQ(r[0], 1e9);
    }
}

TEST(SelectActiveConstraints, DropsOnlyInactiveSatisfiedInequalities) {
    const double v[] = {0.0, 0.0, 0.0, 0.4};
    const double g[] = {5.0, 5.0, 1e-9, 5.0};
    int active[] = {0, 0, 0, 0};
    varno::selectActiveConstraints(4, 1, v, g, 1e-8, active);
    EXPECT_EQ(active[0], 0);  // the equality is left alone
    EXPECT_EQ(active[1], 0);  // V = 0 and g > ACC
    EXPECT_EQ(active[2], 1);  // g within ACC
    EXPECT_EQ(active[3], 1);  // non-zero estimate
    int equalitiesOnly[] = {7, 7};
    varno::selectActiveConstraints(2, 2, v, g, 1e-8, equalitiesOnly);
    EXPECT_EQ(equalitiesOnly[0], 7);
}

struct LineSearch {
    double alpha = 0.0, dlp = -1.0, phi0 = 0.0, t = 0.0;
    int k = 0, state = kLineSearchStart;
    void step(double phi, double beta, int maxfun, double c) {
        varno::lineSearchStep(alpha, 1.0, phi, dlp, 0.01, beta, k, maxfun, state, phi0, t, c);
    }
};

TEST(LineSearchStep, StartAcceptRejectAndFail) {
    // Start: evaluate at ALPHA0 = 1.
    LineSearch ls;
    ls.step(3.0, 0.1, 10, 0.5);
    EXPECT_EQ(ls.state, kLineSearchWaiting);
    EXPECT_EQ(ls.k, 1);
    EXPECT_EQ(ls.alpha, 1.0);
    EXPECT_EQ(ls.phi0, 3.0);

    // A value exactly at the Armijo bound PHI0 + mu * DLP is accepted.
    LineSearch exact;
    exact.step(0.0, 0.1, 10, 0.5);
    exact.step(0.01 * -1.0, 0.1, 10, 0.5);
    EXPECT_EQ(exact.state, kLineSearchStart);
    EXPECT_EQ(exact.alpha, 1.0);

    // diff = 0.5: the interpolation factor is max(0.1, 0.5 * -1 / (-1 - 0.5)) = 1/3.
    LineSearch reject = ls;
    reject.step(3.5, 0.1, 10, 0.5);
    EXPECT_EQ(reject.state, kLineSearchWaiting);
    EXPECT_DOUBLE_EQ(reject.alpha, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(reject.dlp, -1.0 / 3.0);
    EXPECT_EQ(reject.k, 2);

    // MAXFUN' = 1: the first value is not tested at all.
    LineSearch single;
    single.step(3.0, 0.1, 1, 0.5);
    EXPECT_EQ(single.state, kLineSearchWaiting);
    single.step(-100.0, 0.1, 1, 0.5);
    EXPECT_EQ(single.state, kLineSearchFailed);
}

TEST(LineSearchStep, ParallelStepsArePowersOfBetaAndNanNeverHangs) {
    LineSearch ls;
    const double beta = 0.25;
    ls.step(1.0, beta, 4, 0.0);
    std::vector<double> steps{ls.alpha};
    while (true) {
        ls.step(2.0, beta, 4, 0.0);
        if (ls.state != kLineSearchWaiting) break;
        steps.push_back(ls.alpha);
    }
    EXPECT_EQ(ls.state, kLineSearchFailed);
    ASSERT_EQ(steps.size(), 4u);
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_DOUBLE_EQ(steps[i], std::pow(beta, i));

    LineSearch nan;
    nan.step(1.0, 0.1, 50, 0.5);
    int calls = 0;
    while (nan.state == kLineSearchWaiting && calls < 100) {
        nan.step(std::nan(""), 0.1, 50, 0.5);
        ++calls;
    }
    EXPECT_EQ(nan.state, kLineSearchFailed);
    EXPECT_EQ(calls, 50);
}

}  // namespace
