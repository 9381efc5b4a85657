#ifndef VARNO_FRAMEWORK_VARNO_FEASIBILITY_H
#define VARNO_FRAMEWORK_VARNO_FEASIBILITY_H

#include "base/varno_export.h"

extern "C" {

// The feasibility order every method keeps its best design by: 1 when a design of
// (objective, violation) beats the record (recordObjective, recordViolation), else 0. A
// feasible design (violation 0) beats any infeasible one; two feasible designs compare by
// objective, two infeasible ones by violation; ties never win.
VARNO_API int varnoIsBetterDesign(double objective,
                                  double violation,
                                  double recordObjective,
                                  double recordViolation);
}

#endif
