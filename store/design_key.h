#ifndef VARNO_STORE_DESIGN_KEY_H
#define VARNO_STORE_DESIGN_KEY_H

#include <string>
#include <vector>

#include "store/EvaluationStore.h"

class OptMethodBatch;

namespace varno::store {

// Writes into `key` the bytes that identify design `design` of the batch: two designs get the
// same key exactly when every variable has the same value. Per variable, in order: an integer
// as 8 bytes, most significant first; a real as its 8 IEEE 754 bytes the same way (a negative
// zero as zero, which it equals); a string as its bytes and a terminating zero byte.
void designKey(OptMethodBatch* batch,
               int design,
               const std::vector<StoreVariableKind>& kinds,
               std::string& key);

}  // namespace varno::store

#endif
