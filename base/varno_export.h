#ifndef VARNO_BASE_VARNO_EXPORT_H
#define VARNO_BASE_VARNO_EXPORT_H

// Marks the entry points of libvarno. Everything else is built with hidden visibility, so
// only the factories, setConstraintTolerance and the interface classes' type information
// are visible to clients.
#if defined(VARNO_BUILDING_LIBRARY)
#define VARNO_API __attribute__((visibility("default")))
#else
#define VARNO_API
#endif

#endif
