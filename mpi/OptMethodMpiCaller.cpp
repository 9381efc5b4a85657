#include "mpi/OptMethodMpiCaller.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "mpi/design_dispatcher.h"
#include "mpi/design_layout.h"
#include "mpi/design_messages.h"
#include "mpi/design_server.h"
#include "mpi/evaluation_threads.h"

namespace {

// The status code of a per-variable setter given an index out of range.
constexpr int kInvalidVariableIndex = 3;

bool mpiIsRunning() {
    int initialized = 0, finalized = 0;
    MPI_Initialized(&initialized);
    MPI_Finalized(&finalized);
    return initialized && !finalized;
}

}  // namespace

struct OptMethodMpiCaller::State {
    DesignLayout layout;
    int threads = 1;
    int rank = 0;
    int ranks = 1;
    MPI_Comm communicator = MPI_COMM_NULL;  // null when MPI was not running at construction
    bool served = false;
    // Rank 0 of several, until finish.
    std::unique_ptr<DesignDispatcher> dispatcher;
    // Rank 0 evaluating designs itself; started on first need.
    std::unique_ptr<EvaluationThreads> localThreads;
    // Rank 0: the seconds each design of the last batch took where it was evaluated.
    std::vector<double> seconds;

    // Evaluates one design and never throws: what a worker rank and rank 0 on its own share.
    DesignOutcome evaluateOne(OptMethodMpiCaller& caller,
                              OptMethodBatch* batch,
                              int design,
                              int worker) {
        DesignOutcome outcome;
        const auto start = std::chrono::steady_clock::now();
        try {
            outcome.stop = caller.evaluateDesign(batch, design, worker);
            // A value that is not finite is no result to rank designs by (NaN compares false
            // with everything), so it counts as failed, whichever rank evaluated it.
            for (int response = 0; response < layout.responses; ++response)
                if (!std::isfinite(*batch->responseValue(response, design)))
                    *batch->responseStatus(response, design) = 1;
        } catch (...) {
            failDesign(layout, batch, design);
            outcome.stop = 0;
        }
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    }

    int evaluateLocally(OptMethodMpiCaller& caller, OptMethodBatch* batch) {
        if (!localThreads) localThreads = std::make_unique<EvaluationThreads>(threads);
        EvaluationThreads& pool = *localThreads;
        std::vector<int> stops(pool.size(), 0);
        std::vector<int> done;
        const int designs = batch->getNumberOfDesigns();
        seconds.assign(designs, 0.0);
        for (int next = 0; next < designs || pool.running() > 0;) {
            while (next < designs && !pool.idle().empty()) {
                const int thread = pool.idle().back();
                const int design = next++;
                pool.start(thread, [&, thread, design] {
                    const DesignOutcome outcome = evaluateOne(caller, batch, design, thread);
                    seconds[design] = outcome.seconds;
                    if (outcome.stop != 0) stops[thread] = 1;
                });
            }
            pool.waitForFinished(EvaluationThreads::kNoTimeout);
            pool.collectFinished(done);
        }
        for (const int stop : stops)
            if (stop != 0) return 1;
        return 0;
    }
};

OptMethodMpiCaller::OptMethodMpiCaller(const int& numberOfVariables,
                                       const int& numberOfConstraints,
                                       const int& numberOfThreads,
                                       MPI_Comm communicator)
    : state(new State) {
    state->layout.kinds.assign(numberOfVariables > 0 ? numberOfVariables : 0, VariableKind::Real);
    state->layout.responses = (numberOfConstraints > 0 ? numberOfConstraints : 0) + 1;
    state->threads = numberOfThreads > 1 ? numberOfThreads : 1;
    if (!mpiIsRunning()) return;
    MPI_Comm_dup(communicator, &state->communicator);
    MPI_Comm_rank(state->communicator, &state->rank);
    MPI_Comm_size(state->communicator, &state->ranks);
    std::vector<int> threadsPerRank(state->rank == 0 ? state->ranks : 0);
    MPI_Gather(&state->threads, 1, MPI_INT, threadsPerRank.data(), 1, MPI_INT, 0,
               state->communicator);
    if (state->rank == 0 && state->ranks > 1)
        state->dispatcher =
            std::make_unique<DesignDispatcher>(state->communicator, state->layout, threadsPerRank);
}

OptMethodMpiCaller::~OptMethodMpiCaller() {
    finish();
    if (state->communicator != MPI_COMM_NULL && mpiIsRunning()) {
        // A worker that leaves without having served would leave rank 0 waiting for answers
        // to the designs it sends it: an empty result tells rank 0 to send it none.
        if (state->rank != 0 && !state->served)
            MPI_Send(nullptr, 0, MPI_BYTE, 0, kTagResult, state->communicator);
        MPI_Comm_free(&state->communicator);
    }
    delete state;
}

int OptMethodMpiCaller::setIntegerVariable(const int& variable) {
    if (variable < 0 || variable >= state->layout.variables()) return kInvalidVariableIndex;
    state->layout.kinds[variable] = VariableKind::Integer;
    return 0;
}

int OptMethodMpiCaller::setStringVariable(const int& variable) {
    if (variable < 0 || variable >= state->layout.variables()) return kInvalidVariableIndex;
    state->layout.kinds[variable] = VariableKind::String;
    return 0;
}

int OptMethodMpiCaller::evaluate(OptMethodBatch* batch) {
    if (state->rank != 0) return 1;
    try {
        if (state->dispatcher && state->dispatcher->workers() > 0)
            return state->dispatcher->evaluate(batch, state->seconds);
        return state->evaluateLocally(*this, batch);
    } catch (...) {
        // Out of memory on rank 0: nothing of this batch can be trusted, and the run stops.
        for (int design = 0; design < batch->getNumberOfDesigns(); ++design)
            failDesign(state->layout, batch, design);
        return 1;
    }
}

int OptMethodMpiCaller::evaluateGradients(OptMethodBatch*) { return 1; }

int OptMethodMpiCaller::serve() {
    if (state->rank == 0 || state->communicator == MPI_COMM_NULL) return 1;
    if (state->served) return 0;  // rank 0 has finished: there is nothing more to serve
    try {
        serveDesigns(state->communicator, state->layout, state->threads,
                     [this](OptMethodBatch* batch, int design, int worker) {
                         return state->evaluateOne(*this, batch, design, worker);
                     });
    } catch (...) {
        // Rank 0 waits for this rank's answers: leaving quietly would hang it.
        std::fprintf(stderr, "OptMethodMpiCaller: rank %d ran out of memory; ending the job\n",
                     state->rank);
        MPI_Abort(state->communicator, 1);
        return 1;
    }
    state->served = true;
    return 0;
}

void OptMethodMpiCaller::finish() {
    if (!state->dispatcher) return;
    if (!mpiIsRunning()) {
        // Finalised under our feet: no MPI call may follow, not even the channel's last wait.
        (void)state->dispatcher.release();
        return;
    }
    try {
        state->dispatcher->finish();
    } catch (...) {
        // Out of memory while the workers wait for their stop: ending the job is the one way
        // that leaves nothing hanging.
        std::fprintf(stderr, "OptMethodMpiCaller: rank 0 ran out of memory; ending the job\n");
        MPI_Abort(state->communicator, 1);
    }
    state->dispatcher.reset();
}

double OptMethodMpiCaller::getEvaluationSeconds(const int& design) const {
    const std::vector<double>& seconds = state->seconds;
    return design >= 0 && design < static_cast<int>(seconds.size()) ? seconds[design] : 0.0;
}

int OptMethodMpiCaller::getRank() const { return state->rank; }
int OptMethodMpiCaller::getNumberOfRanks() const { return state->ranks; }
int OptMethodMpiCaller::getNumberOfThreads() const { return state->threads; }
int OptMethodMpiCaller::getNumberOfWorkers() const {
    return state->dispatcher ? state->dispatcher->workers() : 0;
}
