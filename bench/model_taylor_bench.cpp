// Cost of one quadratic Taylor-model construction (one SVD-based least-squares fit per
// response) and of one prediction, for n variables and 2p sample points (p model terms).
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/Rand48.h"
#include "methods/arm/ModelTaylor.h"

namespace {

constexpr int kResponses = 3;
constexpr int kSeed = 17;

struct Samples {
    int count;
    std::vector<std::vector<double>> x, f;
    std::vector<std::vector<unsigned char>> status;
    // Row pointers into the buffers of x, f and status, in the form the model's constructor takes.
    // They stay valid only while this object lives, and a copied Samples would still point into
    // the original's rows.
    std::vector<double*> xRows, fRows;
    std::vector<unsigned char*> statusRows;

    Samples(int n, int count) : count(count) {
        // The fixed seed gives each run with the same n and count the same data, so timings stay
        // comparable.
        Rand48 random(kSeed);
        for (int i = 0; i < count; ++i) {
            x.emplace_back(n);
            for (double& t : x.back()) t = 2 * random.uniform() - 1;
            f.emplace_back(kResponses);
            // Responses are drawn independently of x: the fit has noise to approximate, not a
            // quadratic to recover.
            for (double& t : f.back()) t = random.uniform();
            status.emplace_back(kResponses, 0);
        }
        for (int i = 0; i < count; ++i) {
            xRows.push_back(x[i].data());
            fRows.push_back(f[i].data());
            statusRows.push_back(status[i].data());
        }
    }
};

// Constant, n linear and n(n+1)/2 second-order terms: n = 2 gives 1 + 2 + 3 = 6, n = 10 gives 66
// and so 132 samples.
int quadraticTerms(int n) { return n + 1 + n * (n + 1) / 2; }

void BM_ModelTaylorFit(benchmark::State& state) {
    const int n = int(state.range(0));
    Samples s(n, 2 * quadraticTerms(n));
    for (auto _ : state) {
        // Constructed inside the loop so that each iteration pays for a complete fit.
        ModelTaylor model(n, kResponses, s.count, s.xRows.data(), s.fRows.data(),
                          s.statusRows.data(), 2);
        benchmark::DoNotOptimize(model.getCoefficients(0));
    }
}
BENCHMARK(BM_ModelTaylorFit)->Arg(2)->Arg(5)->Arg(10);

void BM_ModelTaylorPredict(benchmark::State& state) {
    const int n = int(state.range(0));
    Samples s(n, 2 * quadraticTerms(n));
    // Built before the loop, which keeps the fit out of the prediction time.
    ModelTaylor model(n, kResponses, s.count, s.xRows.data(), s.fRows.data(), s.statusRows.data(),
                      2);
    std::vector<double> out(kResponses);
    for (auto _ : state) {
        model.predict(s.x[0].data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ModelTaylorPredict)->Arg(2)->Arg(5)->Arg(10);

}  // namespace
