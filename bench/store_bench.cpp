// The evaluation store's cost per design: whole runs of the varno runner on a problem of ten
// responses whose formulas cost next to nothing, once without a store and once with one, for
// batches of one design (simulated annealing) and of 64 (differential evolution). The
// difference per design is what keeping it costs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "varno/runner.h"

namespace {

constexpr int kDesignsPerRun = 2560;
constexpr int kLargeBatch = 64;

// Five real variables, the objective and nine constraints: ten responses per design.
constexpr const char* kProblem = R"({
  "variables": [
    {"name": "a", "kind": "real", "low": -5, "high": 5},
    {"name": "b", "kind": "real", "low": -5, "high": 5},
    {"name": "c", "kind": "real", "low": -5, "high": 5},
    {"name": "d", "kind": "real", "low": -5, "high": 5},
    {"name": "e", "kind": "real", "low": -5, "high": 5}
  ],
  "objective": "a*a + b*b + c*c + d*d + e*e",
  "constraints": [
    {"name": "g1", "formula": "a + b", "upper": 4},
    {"name": "g2", "formula": "b + c", "upper": 4},
    {"name": "g3", "formula": "c + d", "upper": 4},
    {"name": "g4", "formula": "d + e", "upper": 4},
    {"name": "g5", "formula": "a - e", "lower": -4},
    {"name": "g6", "formula": "a * b", "upper": 9},
    {"name": "g7", "formula": "c * d", "upper": 9},
    {"name": "g8", "formula": "a + c + e", "upper": 6},
    {"name": "g9", "formula": "b + d", "lower": -6}
  ]
})";

class Scratch {
   public:
    Scratch() {
        char pattern[] = "/tmp/varno_store_bench_XXXXXX";
        if (mkdtemp(pattern) != nullptr) folder = pattern;
        std::ofstream(folder + "/problem.json") << kProblem;
    }
    ~Scratch() { std::filesystem::remove_all(folder); }
    std::string folder;
};

varno::cli::RunOptions runOptions(const Scratch& scratch, int batch) {
    varno::cli::RunOptions options;
    options.problemPath = scratch.folder + "/problem.json";
    options.hasSeed = true;
    options.seed = 12345;
    options.quiet = true;
    options.outputPath = scratch.folder + "/result.json";
    if (batch == 1) {
        options.methodName = "siman";
        options.parameters = {"maximumOfEvaluations=" + std::to_string(kDesignsPerRun)};
    } else {
        options.methodName = "de";
        options.parameters = {"populationSize=" + std::to_string(batch),
                              "maximumNumberOfIterations=" + std::to_string(kDesignsPerRun / batch),
                              "stoppingStepwidth=1e-300"};
    }
    return options;
}

void runs(benchmark::State& state, bool withStore) {
    const int batch = static_cast<int>(state.range(0));
    Scratch scratch;
    varno::cli::RunOptions options = runOptions(scratch, batch);
    if (withStore) options.storePath = scratch.folder + "/study.db";
    for (auto _ : state) {
        // Every run starts a new store file.
        state.PauseTiming();
        if (withStore) std::filesystem::remove(options.storePath);
        state.ResumeTiming();
        if (varno::cli::runFromOptions(options) != 0) state.SkipWithError("the run failed");
    }
    // Wall time per design (the benchmarks use real time: a commit may wait for the disk).
    state.counters["per_design"] =
        benchmark::Counter(kDesignsPerRun, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_RunWithoutStore(benchmark::State& state) { runs(state, false); }
void BM_RunWithStore(benchmark::State& state) { runs(state, true); }

BENCHMARK(BM_RunWithoutStore)
    ->Arg(1)
    ->Arg(kLargeBatch)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunWithStore)->Arg(1)->Arg(kLargeBatch)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
