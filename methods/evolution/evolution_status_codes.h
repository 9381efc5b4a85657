#ifndef VARNO_METHODS_EVOLUTION_EVOLUTION_STATUS_CODES_H
#define VARNO_METHODS_EVOLUTION_EVOLUTION_STATUS_CODES_H

#include "base/varno_status.h"

// The converged ending of both evolutionary methods (24, 34), formatted with the threshold
// that the step fell below.
constexpr const char* kMessageConverged = "Stepwidth < %lg, convergence";

#endif
