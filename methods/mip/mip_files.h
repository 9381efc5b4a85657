#ifndef VARNO_METHODS_MIP_MIP_FILES_H
#define VARNO_METHODS_MIP_MIP_FILES_H

#include <cstddef>
#include <cstdio>

// The files the mixed-integer solver keeps in the process's working directory: two text
// reports that grow across runs, the page file of earlier accepted points, the overflow files
// of the two subproblem caches and the SQP engine's state file. Binary files hold raw
// little-endian int32 and IEEE-754 doubles, packed without headers or padding, whatever the
// byte order of the host.
namespace varno {

constexpr const char* kIterateReportFile = "IterateOut.out";
constexpr const char* kSqpReportFile = "SQP_Info.out";
constexpr const char* kHistoryFile = "MIPIterExport.iter";
constexpr const char* kFixedCacheFile = "NonRelaxNlp.nlp";
constexpr const char* kRelaxedCacheFile = "RelaxNlp.nlp";
constexpr const char* kSqpStateFile = ".SQPSTAT";
// Never written by this solver, but removed with the cache files so that a stale one left by
// an older program cannot be mistaken for ours.
constexpr const char* kSqpRestoreFile = "SqpRestore.SqpSolver";

// Rows of one page of the history file and records the caches hold in memory before they
// overflow into their files.
constexpr int kHistoryPageRows = 200;
constexpr int kCacheRowsInMemory = 200;

// --- Little-endian packing, shared by every binary file -----------------------------------
void packInt32(unsigned char* out, int value);
void packDouble(unsigned char* out, double value);
int unpackInt32(const unsigned char* in);
double unpackDouble(const unsigned char* in);

// --- Text reports (opened for appending at every write; a file that cannot be opened is
// skipped silently) -------------------------------------------------------------------------

// One block of IterateOut.out for an accepted point: the n values of point, the objective and
// the m raw constraint responses.
void appendIterateReport(
    int n, const double* point, double objective, int m, const double* responses);

// One line of SQP_Info.out: the unscaled objective in a field of 14, the m constraint values
// written back to back, then the held and the free values, each followed by a blank.
void appendSqpReportLine(double objective,
                         int m,
                         const double* constraints,
                         int heldCount,
                         const double* held,
                         int freeCount,
                         const double* freeValues);
// The separator written after the final line of a subproblem.
void appendSqpReportEnd();

// --- Record files: MIPIterExport.iter, NonRelaxNlp.nlp, RelaxNlp.nlp ------------------------

// Appends count doubles to fileName; false when the file cannot be opened or written.
bool appendDoubles(const char* fileName, const double* values, std::size_t count);

// Reads a file of fixed-length records of doubles from its start, in file order.
class DoubleRecordReader {
   public:
    DoubleRecordReader() = default;
    ~DoubleRecordReader();
    DoubleRecordReader(const DoubleRecordReader&) = delete;
    DoubleRecordReader& operator=(const DoubleRecordReader&) = delete;

    // Opens fileName for records of recordLength doubles; false when it cannot be opened.
    bool open(const char* fileName, int recordLength);
    // Reads the next record into out (recordLength doubles); false at the end of the file or
    // when the last record is incomplete (its partial contents are never returned).
    bool next(double* out);
    void close();

   private:
    std::FILE* file_ = nullptr;
    int recordLength_ = 0;
};

// One page of history: kHistoryPageRows rows of numberOfDiscrete doubles, row-major.
bool appendHistoryPage(int numberOfDiscrete, const double* page);

// Record lengths of the two cache files.
//   fixed:   key (numberOfDiscrete), solution (n - numberOfDiscrete), objective
//   relaxed: key (k), solution (nf = n - k), objective, constraint values (m), objective
//            gradient (nf), constraint Jacobian (m x nf, row j = gradient of c_j), multipliers (m)
int fixedRecordLength(int n);
int relaxedRecordLength(int n, int m, int heldCount);

// Offsets of the parts of a relaxed-cache record, for packing and unpacking.
struct RelaxedRecordLayout {
    int key = 0, solution = 0, objective = 0, constraints = 0, gradient = 0, jacobian = 0,
        multipliers = 0, length = 0;
};
RelaxedRecordLayout relaxedRecordLayout(int n, int m, int heldCount);

bool appendFixedCacheRecord(int n, const double* record);
bool appendRelaxedCacheRecord(int n, int m, int heldCount, const double* record);

// Removes the two cache files and SqpRestore.SqpSolver; missing files are ignored.
void removeSubproblemFiles();

}  // namespace varno

#endif
