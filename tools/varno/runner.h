#ifndef VARNO_TOOLS_RUNNER_H
#define VARNO_TOOLS_RUNNER_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
    RunCaller(const ProblemSpec& spec, DesignEvaluator& evaluator, int jobs);
    int evaluate(OptMethodBatch* batch) override;

    void setHistory(FILE* history);         // CSV rows, one per evaluated design; not owned
    void setProgress(FILE* progress);       // progress line stream; not owned
    void setMethod(OptBaseMethod* method) { this->method = method; }
    void finishProgress();
    // Evaluates design 0 of the batch once more without recording it: the best design's
    // responses for the result.
    Responses evaluateFinal(OptMethodBatch* batch);
    long getNumberOfDesignsEvaluated() const { return tracker.getNumberOfDesignsEvaluated(); }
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
    // The responses of one design, untimed.
    void computeResponses(OptMethodBatch* batch, int design, int worker);
    void recordBatch(OptMethodBatch* batch);
    int evaluateThroughFront(OptMethodBatch* batch);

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
    std::string logPath, outputPath, historyPath;
    // Folder for the files of a method that keeps some (empty: a private temporary folder,
    // removed after the run).
    std::string workDirectory;
    bool quiet = false;
    bool mpi = false;  // run as a rank of an MPI job
    // The evaluation store: empty for none. resume continues the store's latest run; reuse
    // answers any design the store holds for the same problem file.
    std::string storePath;
    bool resume = false, reuse = false;
};

// The names of the problem's variables and of its responses ("objective", then each
// constraint's), as the history and the store give them.
std::vector<std::string> variableNames(const ProblemSpec& spec);
std::vector<std::string> responseNames(const ProblemSpec& spec);

// Runs one method on one problem file as the options say. Writes the result JSON to the output
// path (or standard output); returns the process exit status and writes the reason for a
// failure to standard error.
int runFromOptions(const RunOptions& options);

// The evaluator of a problem file: its command, or its formulas compiled for `jobs` threads.
std::unique_ptr<DesignEvaluator> createEvaluator(const ProblemSpec& spec,
                                                 const RunOptions& options);

// A worker rank of an MPI run: sets the evaluation up as rank 0 does and evaluates the designs
// it is sent until rank 0 finishes. Returns the process exit status.
int serveAsWorker(const RunOptions& options, DistributedEvaluation& ranks);

}  // namespace varno::cli

#endif
