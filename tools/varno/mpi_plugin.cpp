// The runner's MPI plugin: loaded only for --mpi, the one part of the runner that links MPI.
#include <mpi.h>

#include <memory>

#include "mpi/OptMethodMpiCaller.h"
#include "varno/distributed_evaluation.h"

namespace varno::cli {

namespace {

// Evaluates a design through the runner's own evaluation of one design, on any rank.
class RunnerMpiCaller : public OptMethodMpiCaller {
   public:
    // The base class takes only the counts, so the loop below tells it afterwards which variables
    // are integers and which are strings. Real, stepped and list variables stay as the base
    // constructor left them.
    RunnerMpiCaller(const ProblemSpec& spec,
                    int jobs,
                    std::function<void(OptMethodBatch*, int, int)> evaluateOne)
        : OptMethodMpiCaller(static_cast<int>(spec.variables.size()),
                             static_cast<int>(spec.constraints.size()),
                             jobs),
          evaluateOne(std::move(evaluateOne)) {
        for (std::size_t i = 0; i < spec.variables.size(); ++i) {
            const int variable = static_cast<int>(i);
            if (spec.variables[i].kind == VariableKind::Integer) setIntegerVariable(variable);
            if (spec.variables[i].kind == VariableKind::String) setStringVariable(variable);
        }
    }

   protected:
    // Returns 0 whatever happened, since evaluateOne returns nothing. A failed design can
    // therefore show only in the batch or as an exception.
    int evaluateDesign(OptMethodBatch* batch, const int& design, const int& worker) override {
        evaluateOne(batch, design, worker);
        return 0;
    }

   private:
    std::function<void(OptMethodBatch*, int, int)> evaluateOne;
};

class MpiEvaluation : public DistributedEvaluation {
   public:
    MpiEvaluation() {
        // The runner's threads evaluate; only the main thread talks MPI.
        int provided = 0;
        MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
        MPI_Comm_rank(MPI_COMM_WORLD, &rankOfThis);
        MPI_Comm_size(MPI_COMM_WORLD, &numberOfRanks);
    }
    ~MpiEvaluation() override {
        // The reduction in agreeOnSetup is collective: the other ranks wait in it until this one
        // joins. A rank that gives up early therefore still takes part once, as not ready.
        if (!agreed) agreeOnSetup(false);
        // Must come before MPI_Finalize, because no MPI communication is allowed after it.
        caller.reset();  // on rank 0: the workers finish
        MPI_Finalize();
    }
    int rank() override { return rankOfThis; }
    int ranks() override { return numberOfRanks; }

    Setup agreeOnSetup(bool ready) override {
        // Set before the reduction, so that the destructor does not start a second one that no
        // other rank would match.
        agreed = true;
        // [0]: every rank ready, [1]: rank 0 ready.
        int mine[2] = {ready ? 1 : 0, rankOfThis != 0 || ready ? 1 : 0};
        int all[2] = {0, 0};
        // The minimum of 0/1 flags is a logical "and". If only rank 2 is not ready, it sends {0,
        // 1} and the result {0, 1} means WorkerFailed; if rank 0 is not ready, it sends {0, 0},
        // and all[1] is tested first because all[0] is 0 then too.
        MPI_Allreduce(mine, all, 2, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        if (all[1] == 0) return Setup::RankZeroFailed;
        return all[0] == 0 ? Setup::WorkerFailed : Setup::EveryRankReady;
    }

    void connect(const ProblemSpec& spec,
                 int jobs,
                 std::function<void(OptMethodBatch*, int, int)> evaluateDesign) override {
        // evaluate and designSeconds use the caller without a check, so connect has to come first;
        // serve alone copes without it and returns 1.
        caller = std::make_unique<RunnerMpiCaller>(spec, jobs, std::move(evaluateDesign));
    }
    int evaluate(OptMethodBatch* batch) override { return caller->evaluate(batch); }
    double designSeconds(int design) override { return caller->getEvaluationSeconds(design); }

    int serve() override { return caller ? caller->serve() : 1; }

   private:
    int rankOfThis = 0;
    int numberOfRanks = 1;
    bool agreed = false;
    std::unique_ptr<RunnerMpiCaller> caller;
};

}  // namespace

}  // namespace varno::cli

extern "C" __attribute__((visibility("default"))) varno::cli::DistributedEvaluation*
varnoStartDistributedEvaluation() {
    return new (std::nothrow) varno::cli::MpiEvaluation();
}
