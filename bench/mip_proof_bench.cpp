// Evaluations the MIP method needs to reach the enumerated optimum of each problem of the proof
// set. The counters are the figures of interest; the time is that of the whole run with a
// callback that costs almost nothing (the solver's files make up much of it).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/mip/mip_hard_cases.h"
#include "tests/mip/mip_proof_cases.h"

namespace {

std::filesystem::path previousDirectory;
std::filesystem::path temporaryDirectory;

void leaveTemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previousDirectory, ignored);
    std::filesystem::remove_all(temporaryDirectory, ignored);
}

// The solver writes its files into the working directory: run in a fresh temporary one, removed
// at exit.
void enterTemporaryDirectory() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    std::string pattern = (std::filesystem::temp_directory_path() / "mip_bench_XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) return;
    previousDirectory = std::filesystem::current_path();
    temporaryDirectory = pattern;
    std::filesystem::current_path(temporaryDirectory);
    std::atexit(leaveTemporaryDirectory);
}

void BM_MipProofCase(benchmark::State& state) {
    enterTemporaryDirectory();
    const std::vector<mip_proof::ProofCase> cases = mip_proof::proofCases();
    const mip_proof::ProofCase& c = cases[static_cast<size_t>(state.range(0))];
    state.SetLabel(c.name);
    const mip_proof::Enumerated best = c.enumerate();
    mip_proof::ProofRun run;
    for (auto _ : state) {
        run = mip_proof::runProofCase(c);
        benchmark::DoNotOptimize(run.objective);
    }
    state.counters["evaluations"] = run.evaluations;
    state.counters["batches"] = run.batches;
    state.counters["reached"] =
        (run.status == 80 && std::fabs(run.objective - best.objective) <=
                                 1e-4 * std::max(1.0, std::fabs(best.objective)))
            ? 1
            : 0;
}

BENCHMARK(BM_MipProofCase)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// The harder problems: the result against the enumerated optimum, with the evaluations of the
// run and the combinations the enumeration walked.
void BM_MipHardCase(benchmark::State& state) {
    enterTemporaryDirectory();
    const std::vector<mip_hard::HardCase> cases = mip_hard::hardCases();
    const mip_hard::HardCase& c = cases[static_cast<size_t>(state.range(0))];
    state.SetLabel(c.problem.name);
    const mip_proof::Enumerated best = c.problem.enumerate();
    mip_proof::ProofRun run;
    for (auto _ : state) {
        run = mip_proof::runProofCase(c.problem);
        benchmark::DoNotOptimize(run.objective);
    }
    // The label names the problem and the design the run ended at.
    std::string label = std::string(c.problem.name) + " at";
    for (double v : run.design) {
        char text[32];
        std::snprintf(text, sizeof text, " %.6g", v);
        label += text;
    }
    state.SetLabel(label);
    state.counters["status"] = run.status;
    state.counters["result"] = run.objective;
    state.counters["optimum"] = best.objective;
    state.counters["evaluations"] = run.evaluations;
    state.counters["combinations"] = static_cast<double>(c.combinations);
    state.counters["reached"] =
        run.status == 80 && mip_hard::sameObjective(run.objective, best.objective) ? 1 : 0;
}

BENCHMARK(BM_MipHardCase)
    ->DenseRange(0, static_cast<int>(mip_hard::hardCases().size()) - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
