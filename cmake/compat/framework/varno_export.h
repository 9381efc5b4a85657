#ifndef VARNO_FRAMEWORK_VARNO_EXPORT_H
#define VARNO_FRAMEWORK_VARNO_EXPORT_H

// Installed at the export macro's former place, so that a client that includes it from there
// keeps compiling. The library's own sources include base/varno_export.h.
#include "base/varno_export.h"

#endif
