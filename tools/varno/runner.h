#ifndef VARNO_TOOLS_RUNNER_H
#define VARNO_TOOLS_RUNNER_H

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/OptMethodParallelCaller.h"
#include "varno/design_evaluator.h"
#include "varno/method_registry.h"
#include "varno/problem_file.h"
#include "varno/run_progress.h"

class OptBaseMethod;

namespace varno::cli {

class DistributedEvaluation;

// The callback of a command-line run: evaluates the designs of a batch through a
// DesignEvaluator on the thread pool, then (on the calling thread) appends them to the history
// and updates the progress line.
class RunCaller : public OptMethodParallelCaller {
   public:
    // Why the runner asked the method to stop (the method then ends with status 16).
    enum class StopReason { None, Budget, TimeLimit, Signal };

    RunCaller(const ProblemSpec& spec, DesignEvaluator& evaluator, int jobs);
    // Evaluates the batch (no more designs than the budget leaves; the others are marked
    // failed and not recorded) and asks the method to stop once the budget is spent, the
    // deadline has passed or a signal has come.
    int evaluate(OptMethodBatch* batch) override;

    void setHistory(FILE* history);    // CSV rows, one per evaluated design; not owned
    void setProgress(FILE* progress);  // progress line stream; not owned
    void setMethod(OptBaseMethod* method) { this->method = method; }
    void setEvaluationBudget(long designs) { budget = designs; }  // 0: none
    void setDeadline(std::chrono::steady_clock::time_point when);
    void finishProgress();
    // The responses of design 0 of the batch for the result: those recorded when it was the
    // best design so far, else from one more evaluation that is not recorded (none once the
    // run was stopped: the responses are then failed).
    Responses evaluateFinal(OptMethodBatch* batch);
    long getNumberOfDesignsEvaluated() const { return tracker.getNumberOfDesignsEvaluated(); }
    long getNumberOfBatchesEvaluated() const { return batches; }
    bool hasSuccessfulDesign() const { return tracker.hasBestDesign(); }
    // The reason the first failed evaluation gave, or empty.
    std::string getFirstFailure() const;
    StopReason getStopReason() const { return stopReason; }
    // The summed relative violation of the constraints (0: feasible; HUGE_VAL when one failed).
    double violationOf(const Responses& responses) const { return tracker.violationOf(responses); }
    // Collective over an MPI job, once every rank has agreed that its run is set up: from then
    // on the designs of a batch are evaluated on the worker ranks, `jobs` at once on each.
    void distributeOver(DistributedEvaluation& ranks, int jobs);

    // The caller that fills in the responses of every batch before the batch is recorded, for
    // example the evaluation store, which hands what it cannot answer on to evaluateDesigns;
    // null (the default): evaluateDesigns itself. Not owned.
    void setFront(OptMethodCaller* front) { this->front = front; }
    // Evaluates every design of the batch on the thread pool or, after distributeOver, on the
    // MPI job's workers, timing each, without recording.
    int evaluateDesigns(OptMethodBatch* batch);
    // Seconds design `design` of the last batch of evaluateDesigns took.
    double getDesignWallTime(int design) const { return designSeconds[design]; }

   protected:
    int evaluateDesign(OptMethodBatch* batch, const int& design, const int& worker) override;

   private:
    // The responses of one design, untimed; the first failure's reason is kept.
    void computeResponses(OptMethodBatch* batch, int design, int worker);
    Responses unevaluated() const;  // every response failed
    void writeResponses(OptMethodBatch* batch, int design, const Responses& responses);
    void recordBatch(OptMethodBatch* batch, int designs);
    int evaluateThroughFront(OptMethodBatch* batch);
    StopReason pendingStop() const;

    const ProblemSpec& spec;
    DesignEvaluator& evaluator;
    OptBaseMethod* method = nullptr;
    DistributedEvaluation* distributed = nullptr;  // the MPI job, when there is one
    OptMethodCaller* front = nullptr;
    std::vector<double> designSeconds;
    FILE* history = nullptr;
    FILE* progress = nullptr;
    bool progressIsTerminal = false;
    int lastReportedIteration = -1;
    bool recording = true;
    RunProgress tracker;
    long batches = 0;
    long budget = 0;
    int designsToEvaluate = 0;  // of the current batch; the rest are not evaluated
    bool hasDeadline = false;
    std::chrono::steady_clock::time_point deadline;
    StopReason stopReason = StopReason::None;
    std::vector<double> bestNumbers;  // the best design so far and its responses
    Responses bestResponses;
    mutable std::mutex failureMutex;
    std::string firstFailure;
};

struct RunOptions {
    std::string problemPath;
    std::string methodName = "de";
    std::vector<std::string> parameters;  // name=value
    bool hasSeed = false;
    int seed = 0;
    int timeLimit = 0;
    int jobs = 1;
    double evalTimeout = 0;
    long maxEvaluations = 0;  // 0: no budget (with several starts: per start)
    int starts = 1;           // starting designs of a local method
    std::string logPath, outputPath, historyPath;
    std::string evalStderrPath;  // the evaluation programs' standard error (empty: ours)
    // Folder for the files of a method that keeps some (empty: a private temporary folder,
    // removed after the run).
    std::string workDirectory;
    bool quiet = false;  // nothing on standard error but errors
    bool mpi = false;    // run as a rank of an MPI job
    // The evaluation store: empty for none. resume continues the store's latest run; reuse
    // answers any design the store holds for the same problem file.
    std::string storePath;
    bool resume = false, reuse = false;
};

// The names of the problem's variables and of its responses ("objective", then each
// constraint's), as the history and the store give them.
std::vector<std::string> variableNames(const ProblemSpec& spec);
std::vector<std::string> responseNames(const ProblemSpec& spec);

// The process exit statuses of a run.
constexpr int kExitSuccess = 0;
constexpr int kExitRunFailed = 1;     // an irregular end, no successful design, lost output
constexpr int kExitInputError = 2;    // the problem file, the options or the parameters
constexpr int kExitSignalBase = 128;  // + the signal that interrupted the run

// Runs one method on one problem file as the options say. Writes the result JSON to the output
// path (or standard output, which holds nothing else); returns the process exit status and
// writes the reason for a failure to standard error.
int runFromOptions(const RunOptions& options);

// The evaluator of a problem file: its command, or its formulas compiled for `jobs` threads.
std::unique_ptr<DesignEvaluator> createEvaluator(const ProblemSpec& spec,
                                                 const RunOptions& options);

// A worker rank of an MPI run: sets the evaluation up as rank 0 does and evaluates the designs
// it is sent until rank 0 finishes. Returns the process exit status.
int serveAsWorker(const RunOptions& options, DistributedEvaluation& ranks);

}  // namespace varno::cli

#endif
