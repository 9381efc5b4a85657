#ifndef VARNO_METHODS_MIP_MIP_FEASIBILITY_H
#define VARNO_METHODS_MIP_MIP_FEASIBILITY_H

#include <vector>

#include "methods/mip/mip_search_states.h"

class SqpBasedMip;

namespace varno::mip {

// The feasibility phase: when no feasible discrete point is known, descend on the squared
// violation of relaxed subproblems over the k non-relaxable discrete variables, with one-sided
// slopes from probes at the neighbouring values and steps toward the far bounds, shortened by
// tenths until one of them yields a feasible subproblem, whose solution is then rounded.
class FeasibilityPhase {
   public:
    // The phase has run. Until a point is accepted it always starts from the same values, so
    // running it again would only repeat it.
    bool hasRun() const { return run_; }
    int start(SqpBasedMip& s);       // kFeasibilityStart
    int gradient(SqpBasedMip& s);    // kFeasibilityGradient
    int afterProbe(SqpBasedMip& s);  // a probe of the slopes has been solved
    int step(SqpBasedMip& s);        // kFeasibilityStep
    int afterStep(SqpBasedMip& s, SubproblemOutcome outcome);

   private:
    // Sum of the squared violations of the current subproblem's constraints.
    double penalty(const SqpBasedMip& s) const;
    int stepFailed(SqpBasedMip& s);

    bool run_ = false;
    bool slopesStarted_ = false;  // the base penalty is known and the probes are under way
    int probed_ = 0;              // the variable whose probe comes next
    bool probeSolved_ = false;    // the probe of variable probed_ has its penalty
    double basePenalty_ = 0.0;
    double probePenalty_ = 0.0;
    double probeCoordinate_ = 0.0;
    std::vector<double> slopes_;  // k one-sided slopes of the penalty
    std::vector<double> base_;    // the k values the slopes and steps start from
    double factor_ = 1.0;         // fraction of the way to the bounds the step goes
    int tenths_ = 10;             // factor_ in tenths, free of rounding drift
};

}  // namespace varno::mip

#endif
