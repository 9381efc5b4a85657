#ifndef VARNO_METHODS_MIP_MIP_MESSAGES_H
#define VARNO_METHODS_MIP_MIP_MESSAGES_H

namespace varno {

// The text of an error code of the mixed-integer solver, each ending with a line break; the
// empty string for a code without a message.
const char* mipMessageFor(int code);

}  // namespace varno

#endif
