#include <cstdio>
#include <exception>

#include "varno/distributed_evaluation.h"
#include "varno/runner.h"

namespace varno::cli {

int serveAsWorker(const RunOptions& options, DistributedEvaluation& ranks) {
    // A worker reads the problem file itself (the same path on every machine of the job) and
    // evaluates as rank 0 would; it writes no output of its own but its own setup error.
    std::unique_ptr<ProblemSpec> spec;
    std::unique_ptr<DesignEvaluator> evaluator;
    std::string error;
    try {
        spec = std::make_unique<ProblemSpec>(loadProblemFile(options.problemPath));
        evaluator = createEvaluator(*spec, options);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    const DistributedEvaluation::Setup setup = ranks.agreeOnSetup(error.empty());
    if (setup != DistributedEvaluation::Setup::EveryRankReady) {
        // When rank 0 failed too, its message says it all.
        if (!error.empty() && setup == DistributedEvaluation::Setup::WorkerFailed)
            std::fprintf(stderr, "varno: rank %d: %s\n", ranks.rank(), error.c_str());
        return 2;
    }
    RunCaller caller(*spec, *evaluator, 1);
    caller.distributeOver(ranks, options.jobs);
    return ranks.serve() == 0 ? 0 : 2;
}

}  // namespace varno::cli
