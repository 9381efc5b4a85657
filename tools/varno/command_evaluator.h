#ifndef VARNO_TOOLS_COMMAND_EVALUATOR_H
#define VARNO_TOOLS_COMMAND_EVALUATOR_H

#include <chrono>
#include <string>
#include <vector>

#include "varno/design_evaluator.h"
#include "varno/problem_file.h"

namespace varno::cli {

// Evaluates each design by running the user's program once, without a shell: the design goes
// to its standard input as a JSON object (variable names to values; a string variable as its
// string), and its standard output must be a JSON object that maps the objective's and the
// constraints' names to numbers. A non-zero exit, output that is not such an object, or a run
// longer than the time-out marks the design's responses failed; a missing or non-numeric entry
// marks that response failed. Every run is its own process group, ended whole when its
// evaluation is over (so nothing it started in the background outlives it) or times out.
class CommandEvaluator : public DesignEvaluator {
   public:
    // timeoutSeconds <= 0: no time-out.
    CommandEvaluator(const ProblemSpec& spec, double timeoutSeconds);
    void evaluate(const Design& design, Responses& responses, int worker) override;
    // Reads the program's standard output into responses: every response is failed unless
    // the output is a JSON object with a number (not NaN) under the response's name; the
    // first failure's reason goes to responses.failure.
    void readAnswer(const std::string& output, Responses& responses) const;

    // The outcome of one run of the program (exposed for tests).
    struct RunResult {
        bool started = false;
        bool timedOut = false;
        bool outputTooLong = false;
        int exitStatus = -1;  // the exit code, or -1 when killed by a signal
        int signal = 0;       // the signal that ended the program, or 0
        std::string output;
    };
    // errorFd: the program's standard error (-1: this process's own).
    static RunResult runProgram(const std::vector<std::string>& argv,
                                const std::string& input,
                                double timeoutSeconds,
                                int errorFd = -1);
    // No evaluation runs past `deadline` (the run's time limit): one that would is ended.
    void setRunDeadline(std::chrono::steady_clock::time_point deadline);
    // Where the programs' standard error goes (-1: this process's own); not owned.
    void setErrorDescriptor(int fd) { errorFd = fd; }

   private:
    std::string designJson(const Design& design) const;
    // Why a run gives no responses, or empty when it ended normally.
    std::string failureOf(const RunResult& run) const;

    ProblemSpec spec;
    std::vector<std::string> argv;
    double timeoutSeconds;
    bool hasRunDeadline = false;
    std::chrono::steady_clock::time_point runDeadline;
    int errorFd = -1;
};

}  // namespace varno::cli

#endif
