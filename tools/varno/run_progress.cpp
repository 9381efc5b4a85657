/*
 * Keeps the best design of a run by reducing the responses of each one to an objective and a total
 * violation, and letting the library compare that pair with the best so far. Response 0 is the
 * objective and response j + 1 belongs to constraint j.
 */
#include "varno/run_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/varno_feasibility.h"

namespace varno::cli {

namespace {

// The constraint tolerance the library applies by default; the progress line's violation
// ignores excesses within it, as the methods do.
constexpr double kReportTolerance = 1e-7;

}  // namespace

double RunProgress::violationOf(const Responses& responses) const {
    double violation = 0;
    for (std::size_t j = 0; j < spec.constraints.size(); ++j) {
        if (!responses.valid[j + 1]) return HUGE_VAL;
        const ConstraintSpec& c = spec.constraints[j];
        const double excess = c.excess(responses.values[j + 1]);
        // An excess of 1 over a bound of 200 adds 0.005; the floor of 1 keeps a bound of 0 from
        // dividing by zero.
        const double scale = std::max(1.0, std::fabs(c.bound));
        if (excess > scale * kReportTolerance) violation += excess / scale;
    }
    return violation;
}

bool RunProgress::record(const Responses& responses) {
    // Counted before the objective is checked, so a failed design still uses up the evaluation
    // budget.
    ++evaluated;
    if (!responses.valid[0]) return false;
    const double violation = violationOf(responses);
    const double objective = responses.values[0];
    const bool better =
        !hasBest || varnoIsBetterDesign(objective, violation, bestObjective, bestViolation) != 0;
    if (better) {
        hasBest = true;
        bestObjective = objective;
        bestViolation = violation;
    }
    return better;
}

std::string RunProgress::line(int iteration) const {
    char text[160];
    std::snprintf(text, sizeof text,
                  "iteration %d  evaluations %ld  best objective %.10g  violation %.3g", iteration,
                  evaluated, hasBest ? bestObjective : NAN, hasBest ? bestViolation : NAN);
    return text;
}

}  // namespace varno::cli
