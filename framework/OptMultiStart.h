#ifndef VARNO_FRAMEWORK_OPT_MULTI_START_H
#define VARNO_FRAMEWORK_OPT_MULTI_START_H

#include <functional>
#include <vector>

#include "framework/varno_export.h"

// Multi-start for the local methods (NLPQL, ARM, the mixed-integer method): runs one method
// from several starting designs and keeps the best run. The caller builds and runs each start
// (its own problem, method and callback: a method object is not shared between threads), so
// the helper knows nothing about how a design is evaluated.
//
// Start 0 is the problem's own start design; starts 1 .. count - 1 are the points of a
// jittered Latin hypercube over the variables' box, drawn from the seed, so that a fixed seed
// gives the same starts every time.

// What one start's run ended with.
struct OptMultiStartOutcome {
    int status = 0;          // the method's final status
    bool hasDesign = false;  // the run evaluated its best design successfully
    double objective = 0.0;  // that design's objective
    double violation = 0.0;  // and its summed constraint violation (0: feasible)
};

// The starting points of starts 1 .. count - 1 in normalized coordinates, [-1, 1] per
// variable (-1 the lower bound, 1 the upper): count - 1 rows of numberOfVariables values.
// Start 0 has no row: it keeps the problem's own start. Empty for count < 2.
VARNO_API std::vector<std::vector<double>> multiStartPoints(const int& numberOfVariables,
                                                            const int& count,
                                                            const int& seed);

// Runs runStart(0) .. runStart(count - 1), at most `concurrency` of them at the same time
// (fewer than one means one), and returns their outcomes in start order. runStart is called
// on several threads at once and must keep everything it touches per start; an exception it
// throws ends only its own start, as a start without a design and status -1.
VARNO_API std::vector<OptMultiStartOutcome> runMultiStart(
    const int& count,
    const int& concurrency,
    const std::function<OptMultiStartOutcome(int start)>& runStart);

// The index of the best outcome: a feasible design before an infeasible one, then the smaller
// objective (feasible) or the smaller violation (infeasible); the earlier start on a tie. -1
// when no start has a design.
VARNO_API int bestMultiStartOutcome(const std::vector<OptMultiStartOutcome>& outcomes);

#endif
