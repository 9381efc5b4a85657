#ifndef VARNO_TOOLS_DISTRIBUTED_EVALUATION_H
#define VARNO_TOOLS_DISTRIBUTED_EVALUATION_H

#include <functional>
#include <memory>
#include <string>

#include "varno/problem_file.h"

class OptMethodBatch;

namespace varno::cli {

// What a run with --mpi needs from MPI. The runner does not link MPI: a plugin implements this
// and is loaded only for --mpi, so that a run without it neither needs an MPI library nor
// initialises one. Every rank runs the runner; rank 0 runs the method, the others evaluate.
class DistributedEvaluation {
   public:
    enum class Setup { EveryRankReady, RankZeroFailed, WorkerFailed };

    // Ends the job's part on this rank: on rank 0 tells the workers to finish, on a rank that
    // never reached agreeOnSetup reports a failed setup; then finalises MPI.
    virtual ~DistributedEvaluation() {}
    virtual int rank() = 0;
    virtual int ranks() = 0;
    // Collective: every rank says whether it could set its run up.
    virtual Setup agreeOnSetup(bool ready) = 0;
    // Collective, after every rank was ready: sets up the spreading of designs over the workers
    // (`jobs` at once on each). evaluateDesign(batch, design, worker) evaluates one design on
    // whichever rank it lands.
    virtual void connect(const ProblemSpec& spec,
                         int jobs,
                         std::function<void(OptMethodBatch*, int, int)> evaluateDesign) = 0;
    // Rank 0, after connect: evaluates every design of the batch on the workers (on rank 0 itself
    // when it is alone). Returns what an evaluation callback returns.
    virtual int evaluate(OptMethodBatch* batch) = 0;
    // Rank 0: the seconds design `design` of the last batch took on the rank that evaluated it.
    virtual double designSeconds(int design) = 0;
    // Worker ranks, after connect: evaluates designs until rank 0 finishes. Returns 0 then.
    virtual int serve() = 0;
};

// Loads the MPI plugin and initialises MPI. Null, with the reason in `error`, when the plugin
// cannot be loaded.
std::unique_ptr<DistributedEvaluation> startDistributedEvaluation(std::string& error);

// The plugin's entry point, by this name.
using StartDistributedEvaluation = DistributedEvaluation* (*)();
constexpr const char* kDistributedEvaluationEntry = "varnoStartDistributedEvaluation";

}  // namespace varno::cli

#endif
