// Time per solve of the dual active-set QP solver on seeded random strictly convex problems
// with n variables, m = 2n inequality constraints and bounds. The solver leaves its inputs
// as it found them, so every iteration solves the same problem.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "methods/sqp/ql_solver.h"
#include "methods/sqp/ql_state.h"

namespace {

constexpr double kEps = 1e-11;  // the tolerance the SQP method uses
constexpr long kSeed = 4711;

struct Problem {
    int n, m, mmax, nmax;
    std::vector<double> c, d, a, b, xl, xu;
};

double uniform(double lo, double hi) { return lo + (hi - lo) * drand48(); }

// C = G'G + 0.1 I; the constraints hold at a random interior point, a fifth of them tightly,
// and the linear term pushes the unconstrained minimiser out so that many become active.
Problem makeProblem(int n, int m) {
    srand48(kSeed + n);
    Problem p{n, m, m, n + 1, {}, {}, {}, {}, {}, {}};
    p.c.assign(size_t(p.nmax) * n, 0.0);
    std::vector<double> g(size_t(n) * n);
    for (double& v : g) v = uniform(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) {
            double s = i == k ? 0.1 : 0.0;
            for (int l = 0; l < n; ++l) s += g[l + size_t(i) * n] * g[l + size_t(k) * n];
            p.c[i + size_t(k) * p.nmax] = s;
        }
    }
    std::vector<double> x0(n);
    p.d.resize(n);
    p.xl.resize(n);
    p.xu.resize(n);
    for (int i = 0; i < n; ++i) {
        x0[i] = uniform(-1.0, 1.0);
        p.xl[i] = x0[i] - uniform(0.1, 2.0);
        p.xu[i] = x0[i] + uniform(0.1, 2.0);
        p.d[i] = uniform(-1.0, 1.0) * n;
    }
    p.a.resize(size_t(p.mmax) * n);
    p.b.resize(m);
    for (int j = 0; j < m; ++j) {
        double ax = 0.0;
        for (int i = 0; i < n; ++i) {
            p.a[j + size_t(i) * p.mmax] = uniform(-1.0, 1.0);
            ax += p.a[j + size_t(i) * p.mmax] * x0[i];
        }
        p.b[j] = -ax + (drand48() < 0.2 ? 0.0 : uniform(0.0, 1.0));
    }
    return p;
}

void BM_QlSolve(benchmark::State& state) {
    const int n = int(state.range(0));
    const Problem p = makeProblem(n, 2 * n);
    const int lwar = varno::QlWorkLayout::requiredLength(p.m, p.mmax, p.nmax);
    const int mnn = p.m + 2 * n;
    std::vector<double> war(lwar), x(n), u(mnn);
    std::vector<int> iwar(n);
    std::vector<double> c = p.c, d = p.d, a = p.a, b = p.b, xl = p.xl, xu = p.xu;
    int ifail = 0;
    for (auto _ : state) {
        varno::qlSolve(p.m, 0, p.mmax, n, p.nmax, mnn, c.data(), d.data(), a.data(), b.data(),
                       xl.data(), xu.data(), x.data(), u.data(), kEps, ifail, war.data(), lwar,
                       iwar.data(), n);
        benchmark::DoNotOptimize(x.data());
        if (ifail != 0) {
            state.SkipWithError("the solver failed");
            break;
        }
    }
    int active = 0;
    for (double v : u) active += v != 0.0;
    state.counters["active"] = active;
}

BENCHMARK(BM_QlSolve)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
