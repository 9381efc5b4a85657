#ifndef VARNO_MPI_VARNO_MPI_EXPORT_H
#define VARNO_MPI_VARNO_MPI_EXPORT_H

// Marks the entry points of libvarno_mpi; like libvarno it is built with hidden visibility.
#if defined(VARNO_BUILDING_MPI_LIBRARY)
#define VARNO_MPI_API __attribute__((visibility("default")))
#else
#define VARNO_MPI_API
#endif

#endif
