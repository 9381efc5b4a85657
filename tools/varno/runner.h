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
    Design readDesign(OptMethodBatch* batch, int design) const;
    long getNumberOfDesignsEvaluated() const { return evaluated; }
    // Collective over an MPI job, once every rank has agreed that its run is set up: from then
    // on the designs of a batch are evaluated on the worker ranks, `jobs` at once on each.
    void distributeOver(DistributedEvaluation& ranks, int jobs);

protected:
    int evaluateDesign(OptMethodBatch* batch, const int& design, const int& worker) override;

private:
    // Every design of the batch, on this rank's threads or the MPI job's workers.
    int evaluateAll(OptMethodBatch* batch);
    void recordBatch(OptMethodBatch* batch);
    double violationOf(const Responses& responses) const;

    const ProblemSpec& spec;
    DesignEvaluator& evaluator;
    OptBaseMethod* method = nullptr;
    OptMethodCaller* distributed = nullptr;  // owned by the MPI job
    FILE* history = nullptr;
    FILE* progress = nullptr;
    bool progressIsTerminal = false;
    int lastReportedIteration = -1;
    bool recording = true;
    long evaluated = 0;
    bool hasBest = false;
    double bestObjective = 0, bestViolation = 0;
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
};

// Runs one method on one problem file as the options say. Writes the result JSON to the output
// path (or standard output); returns the process exit status and writes the reason for a
// failure to standard error.
int runFromOptions(const RunOptions& options);

// The evaluator of a problem file: its command, or its formulas compiled for `jobs` threads.
std::unique_ptr<DesignEvaluator> createEvaluator(const ProblemSpec& spec, const RunOptions& options);

// A worker rank of an MPI run: sets the evaluation up as rank 0 does and evaluates the designs
// it is sent until rank 0 finishes. Returns the process exit status.
int serveAsWorker(const RunOptions& options, DistributedEvaluation& ranks);

}  // namespace varno::cli

#endif
