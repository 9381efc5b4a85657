#ifndef VARNO_FRAMEWORK_STATUS_CODES_H
#define VARNO_FRAMEWORK_STATUS_CODES_H

#include "base/varno_status.h"

// Per-variable setters answer an index outside 0 .. n-1 with code 3 and this message,
// formatted with the index.
constexpr const char* kMessageInvalidVariableIndex = "Invalid variable index %d";

#endif
