#ifndef VARNO_TOOLS_RUN_PROGRESS_H
#define VARNO_TOOLS_RUN_PROGRESS_H

#include <string>

#include "varno/design_evaluator.h"
#include "varno/problem_file.h"

namespace varno::cli {

// The best design of a run so far under the library's feasibility order, from the responses of
// every evaluated design, and the progress line that reports it.
class RunProgress {
   public:
    explicit RunProgress(const ProblemSpec& spec) : spec(spec) {}

    // Counts one evaluated design and keeps it when it beats the best so far; true when it
    // did.
    bool record(const Responses& responses);
    // The total violation of a design's constraints, the progress line's figure: each excess
    // beyond the library's default tolerance relative to its bound's scale; infinite when a
    // constraint failed, 0 when all hold.
    double violationOf(const Responses& responses) const;
    long getNumberOfDesignsEvaluated() const { return evaluated; }
    bool hasBestDesign() const { return hasBest; }
    double getBestObjective() const { return bestObjective; }
    // "iteration I  evaluations E  best objective F  violation V", without a line break.
    std::string line(int iteration) const;

   private:
    const ProblemSpec& spec;
    long evaluated = 0;
    bool hasBest = false;
    double bestObjective = 0, bestViolation = 0;
};

}  // namespace varno::cli

#endif
