#ifndef VARNO_MPI_DESIGN_SERVER_H
#define VARNO_MPI_DESIGN_SERVER_H

#include <mpi.h>

#include <functional>

#include "framework/OptMethodBatch.h"
#include "mpi/design_layout.h"

// What evaluating one design gave besides its responses.
struct DesignOutcome {
    int stop = 0;  // non-zero: the evaluation asks the method to stop
    double seconds = 0;
};

// evaluateOne(batch, design, worker): evaluates one design and never throws.
using DesignEvaluation = std::function<DesignOutcome(OptMethodBatch*, int, int)>;

// A worker rank's side: evaluates the designs rank 0 sends, up to `threads` at once, and
// answers each with its result as soon as it is done, until rank 0 says stop; then finishes
// the designs it holds, answers them and returns. A design message that does not hold a design
// of `layout` is answered with an empty result, which tells rank 0 that this rank cannot serve
// it; messages of other tags are dropped.
void serveDesigns(MPI_Comm communicator,
                  const DesignLayout& layout,
                  int threads,
                  const DesignEvaluation& evaluateOne);

#endif
