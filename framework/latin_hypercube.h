#ifndef VARNO_FRAMEWORK_LATIN_HYPERCUBE_H
#define VARNO_FRAMEWORK_LATIN_HYPERCUBE_H

#include "framework/Rand48.h"

// A jittered Latin hypercube sample of `count` points in [-1, 1]^numberOfVariables: along every
// axis each point lies in a different stratum of width 2 / count, uniformly inside it. Creates
// the generator from `seed` when `random` is null (the caller then owns it). Returns `count`
// arrays of numberOfVariables doubles, to be freed with varno::freeRows. Draws 2 n count
// numbers.
double** latinHypercube(const int& numberOfVariables,
                        const int& count,
                        const int& seed,
                        Rand48*& random);

#endif
