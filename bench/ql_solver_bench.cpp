// Time per solve of the dual active-set QP solver on seeded random strictly convex problems
// with n variables, m = 2n inequality constraints and bounds. The solver leaves its inputs
// as it found them, so every iteration solves the same problem.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "methods/sqp/ql_solver.h"
#include "methods/sqp/ql_state.h"
#include "tests/sqp/ql_random_qp.h"

namespace {

constexpr double kEps = 1e-11;  // the tolerance the SQP method uses
constexpr long kSeed = 4711;
// Scale of the linear term: the unconstrained minimiser lies well outside the feasible set,
// so that most of the n degrees of freedom end up fixed by active constraints.
constexpr double kPushOut = 1.0;

void BM_QlSolve(benchmark::State& state) {
    const int n = int(state.range(0));
    srand48(kSeed + n);
    ql_test::Qp p = ql_test::randomQp(n, 2 * n, 0, kPushOut);
    const int lwar = int(varno::QlWorkLayout::requiredLength(p.m, p.mmax, p.nmax));
    const int mnn = p.m + 2 * n;
    std::vector<double> war(lwar), x(n), u(mnn);
    std::vector<int> iwar(n);
    int ifail = 0;
    for (auto _ : state) {
        varno::qlSolve(p.m, 0, p.mmax, n, p.nmax, mnn, p.c.data(), p.d.data(), p.a.data(),
                       p.b.data(), p.xl.data(), p.xu.data(), x.data(), u.data(), kEps, ifail,
                       war.data(), lwar, iwar.data(), n);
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
