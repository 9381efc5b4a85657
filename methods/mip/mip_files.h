#ifndef VARNO_METHODS_MIP_MIP_FILES_H
#define VARNO_METHODS_MIP_MIP_FILES_H

#include <cstddef>
#include <cstdio>
#include <string>

// The files the mixed-integer solver keeps in its working directory (the process's current
// directory unless the run names another): two text reports that grow across runs, the page file of
// earlier accepted points, the overflow files of the two subproblem caches and the SQP engine's
// state file. Binary files hold raw little-endian int32 and IEEE-754 doubles, packed without
// headers or padding, whatever the byte order of the host.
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

// The folder of one solver's files, and the first of its file operations that failed. A
// solver's files are private to its run only when the folder is: two runs in one folder read
// each other's state.
class MipWorkingDirectory {
   public:
    // null or empty: the process's current working directory.
    void setDirectory(const char* directory);
    const std::string& directory() const { return directory_; }
    // Path of one of the solver's files in the folder.
    std::string pathOf(const char* fileName) const;

    // Records that `action` ("write", "read", ...) on the file at path failed for `reason`; the
    // first failure of a run is the one kept and reported.
    void recordFailure(const std::string& path, const char* action, const std::string& reason);
    bool failed() const { return !failure_.empty(); }
    // "Unable to <action> file <path>: <reason>", empty before any failure.
    const std::string& failure() const { return failure_; }

   private:
    std::string directory_;
    std::string failure_;
};

// Why the solver cannot keep its files in `directory` (empty = the current directory): it does
// not exist, is no directory, or no file can be created in it. Empty when the folder is usable.
std::string unusableDirectoryReason(const std::string& directory);

// --- Little-endian packing, shared by every binary file -----------------------------------
void packInt32(unsigned char* out, int value);
void packDouble(unsigned char* out, double value);
int unpackInt32(const unsigned char* in);
double unpackDouble(const unsigned char* in);

// --- Text reports (opened for appending at every write; a file that cannot be opened is
// skipped silently) -------------------------------------------------------------------------

// One block of IterateOut.out for an accepted point: the n values of point, the objective and
// the m raw constraint responses.
void appendIterateReport(const std::string& path,
                         int n,
                         const double* point,
                         double objective,
                         int m,
                         const double* responses);

// One line of SQP_Info.out: the unscaled objective in a field of 14, the m constraint values
// written back to back, then the held and the free values, each followed by a blank.
void appendSqpReportLine(const std::string& path,
                         double objective,
                         int m,
                         const double* constraints,
                         int heldCount,
                         const double* held,
                         int freeCount,
                         const double* freeValues);
// The separator written after the final line of a subproblem.
void appendSqpReportEnd(const std::string& path);

// --- Record files: MIPIterExport.iter, NonRelaxNlp.nlp, RelaxNlp.nlp ------------------------

// kAppend adds to the end of a file; kReplace starts it anew, so that the first record a run
// writes never follows records some earlier run left behind.
enum class AppendMode { kAppend, kReplace };

// Appends count doubles to fileName; false when the file cannot be opened or written, with the
// errno of the failing operation in *error when error is given.
bool appendDoubles(const char* fileName,
                   const double* values,
                   std::size_t count,
                   AppendMode mode = AppendMode::kAppend,
                   int* error = nullptr);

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
bool appendHistoryPage(const char* fileName,
                       int numberOfDiscrete,
                       const double* page,
                       AppendMode mode = AppendMode::kAppend,
                       int* error = nullptr);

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

// Removes the two cache files and SqpRestore.SqpSolver from the folder; missing files are
// ignored.
void removeSubproblemFiles(const MipWorkingDirectory& folder = MipWorkingDirectory());

}  // namespace varno

#endif
