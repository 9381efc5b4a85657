// Timing of the mixed-integer solver's QP solver and of one continuous subproblem solved
// through the SQP engine (which writes and reads its state file at every call).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "methods/mip/ContinuousSubproblem.h"
#include "methods/mip/mip_qp_solver.h"

namespace {

using varno::qpWorkLength;
using varno::solveQp;

// A random strictly convex program with n steps and n constraints, a third of them violated.
struct RandomProgram {
    int n, M;
    std::vector<double> c, A, B, g;
    explicit RandomProgram(int size) : n(size), M(size) {
        const int n1 = n + 1;
        srand48(42);
        c.resize(M);
        A.assign(n1 * M, 0.0);
        B.assign(n1 * n1, 0.0);
        g.assign(n1, 0.0);
        std::vector<double> L(n * n);
        for (double& v : L) v = drand48() - 0.5;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = i == j ? 1.0 : 0.0;
                for (int k = 0; k < n; ++k) s += L[i + k * n] * L[j + k * n];
                B[i + j * n1] = s;
            }
        for (int k = 0; k < n; ++k) g[k] = drand48() - 0.5;
        for (int i = 0; i < M; ++i) {
            for (int k = 0; k < n; ++k) A[k + i * n1] = drand48() - 0.5;
            c[i] = drand48() - 0.33;
        }
    }
};

void BM_SolveQp(benchmark::State& state) {
    const RandomProgram p(static_cast<int>(state.range(0)));
    std::vector<double> work(qpWorkLength(p.n, p.M)), x(p.n + 1);
    int status = 0;
    for (auto _ : state) {
        solveQp(p.n, p.M, 0, p.c.data(), p.A.data(), p.B.data(), p.g.data(), work.data(), status,
                x.data());
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_SolveQp)->Arg(5)->Arg(20)->Arg(50);

// A subproblem of nf free variables: minimise sum (x_k - k/nf)^2 + exp(x_1) within
// sum x_k <= 1, by forward differences.
void BM_Subproblem(benchmark::State& state) {
    const int nf = static_cast<int>(state.range(0));
    // The engine writes its state file into the working directory: run in a fresh one.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string dir = (std::filesystem::temp_directory_path() / "mip_bench_XXXXXX").string();
    if (mkdtemp(&dir[0]) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(dir);
    const double bound = 1.0;
    std::vector<double> lower(nf, -5.0), upper(nf, 5.0), start(nf, 0.5);
    long evaluations = 0;
    for (auto _ : state) {
        varno::ContinuousSubproblem sp;
        sp.initialize(nf, 1, &bound);
        sp.settings.maximumNumberOfSqpIterations = 50;
        sp.setUpSubproblem(nf, nullptr, start.data(), lower.data(), upper.data());
        varno::SubproblemRequest request;
        request.numberOfVariables = nf;
        request.numberOfConstraints = 1;
        while (sp.solveSubproblemStep(request) == varno::kSubproblemEvaluate) {
            for (int d = 0; d < request.requestedPoints; ++d) {
                const double* x = request.row(d);
                double f = std::exp(x[0]), sum = 0.0;
                for (int k = 0; k < nf; ++k) {
                    f += std::pow(x[k] - double(k) / nf, 2);
                    sum += x[k];
                }
                request.requestObjectives[d] = f;
                request.requestConstraints[d] = 1.0 - sum;
                ++evaluations;
            }
        }
    }
    state.counters["evaluations"] =
        benchmark::Counter(double(evaluations), benchmark::Counter::kAvgIterations);
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_Subproblem)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
