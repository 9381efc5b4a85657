/*
 * Builds paths in a working folder, appends text reports, and writes and reads binary records of
 * doubles. Each function here that writes doubles goes through appendDoubles, which packs the
 * values into bytes, and DoubleRecordReader turns them back with unpackDouble. The history and
 * cache functions only add a length derived from the problem's sizes. As the records carry no
 * header, writer and reader must use the same length. Binary writes report failure to the caller,
 * who has to pass it to recordFailure for it to be kept, while the text reports drop it.
 */
#include "methods/mip/mip_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace varno {

namespace {

// Must equal the number of bytes packDouble emits, since value i of a buffer starts at byte i * 8.
constexpr std::size_t kDoubleBytes = 8;

// Name of the probe file created (exclusively) and removed to test a folder.
constexpr const char* kProbeFile = ".varno-mip-probe-XXXXXX";

// Writes text to the end of fileName; a file that cannot be opened is skipped, the reports
// are informative only.
void appendText(const std::string& fileName, const std::string& text) {
    std::FILE* file = std::fopen(fileName.c_str(), "a");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace

void MipWorkingDirectory::setDirectory(const char* directory) {
    // A std::string must not be built from a null pointer, so null becomes the empty string that
    // pathOf tests for.
    directory_ = directory != nullptr ? directory : "";
}

// Adds a slash only where one is lacking: "run" and "run/" both give "run/RelaxNlp.nlp", and an
// empty folder gives the bare name.
std::string MipWorkingDirectory::pathOf(const char* fileName) const {
    if (directory_.empty()) return fileName;
    if (directory_.back() == '/') return directory_ + fileName;
    return directory_ + '/' + fileName;
}

void MipWorkingDirectory::recordFailure(const std::string& path,
                                        const char* action,
                                        const std::string& reason) {
    // No member clears failure_, so the first message stays for the rest of the object's life.
    if (failed()) return;
    failure_ = "Unable to " + std::string(action) + " file " + path + ": " + reason;
}

std::string unusableDirectoryReason(const std::string& directory) {
    const std::string folder = directory.empty() ? "." : directory;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) return std::strerror(errno);
    // stat has succeeded here and left no errno to report, so the reason is named explicitly.
    if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
    // Permission bits do not tell (a superuser ignores them, a read-only mount overrides
    // them): only creating a file shows that the folder takes files.
    MipWorkingDirectory folderFiles;
    folderFiles.setDirectory(directory.c_str());
    std::string probe = folderFiles.pathOf(kProbeFile);
    // mkstemp replaces the X's in place, hence the writable string; afterwards probe holds the
    // name of the created file, which unlink needs.
    const int fd = mkstemp(&probe[0]);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return std::string();
}

void packInt32(unsigned char* out, int value) {
    // Conversion to unsigned is defined for negative values too: -2 becomes 0xFFFFFFFE, stored as
    // FE FF FF FF. Shifting the value instead of copying its memory makes the result independent
    // of the host's byte order.
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(bits >> (8 * b));
}

void packDouble(unsigned char* out, double value) {
    std::uint64_t bits;
    // memcpy takes the bit pattern without breaking the aliasing rules. 1.0 is 0x3FF0000000000000,
    // so six zero bytes come first, then F0 and 3F.
    std::memcpy(&bits, &value, sizeof bits);
    for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(bits >> (8 * b));
}

int unpackInt32(const unsigned char* in) {
    std::uint32_t bits = 0;
    // The byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(in[b]) << (8 * b);
    return static_cast<int>(bits);
}

double unpackDouble(const unsigned char* in) {
    std::uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits |= static_cast<std::uint64_t>(in[b]) << (8 * b);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void appendIterateReport(const std::string& path,
                         int n,
                         const double* point,
                         double objective,
                         int m,
                         const double* responses) {
    // The block is built in memory and appended in one call. Numbers use the stream's default six
    // significant digits, so the report is not an exact copy of the point.
    std::ostringstream out;
    for (int i = 0; i < n; ++i) out << point[i] << " , ";
    out << " F= " << objective << " ";
    out << "G=( ";
    for (int j = 0; j < m; ++j) out << responses[j] << " ";
    out << " )";
    out << "\n\n";
    appendText(path, out.str());
}

void appendSqpReportLine(const std::string& path,
                         double objective,
                         int m,
                         const double* constraints,
                         int heldCount,
                         const double* held,
                         int freeCount,
                         const double* freeValues) {
    constexpr int kObjectiveWidth = 14;
    std::ostringstream out;
    // setw holds for the next value only, so just the objective is padded.
    out << std::setw(kObjectiveWidth) << objective << " ";
    for (int j = 0; j < m; ++j) out << constraints[j];
    for (int i = 0; i < heldCount; ++i) out << held[i] << " ";
    for (int k = 0; k < freeCount; ++k) out << freeValues[k] << " ";
    out << "\n";
    appendText(path, out.str());
}

void appendSqpReportEnd(const std::string& path) {
    appendText(path, "--------NEXT-NLP---------\n");
}

bool appendDoubles(
    const char* fileName, const double* values, std::size_t count, AppendMode mode, int* error) {
    int ignored = 0;
    int& failure = error != nullptr ? *error : ignored;
    std::vector<unsigned char> bytes;
    try {
        // Packing comes before fopen, so running out of memory leaves an existing file untouched
        // even in kReplace mode, which truncates on opening.
        bytes.resize(count * kDoubleBytes);
    } catch (...) {
        failure = ENOMEM;
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) packDouble(&bytes[i * kDoubleBytes], values[i]);
    std::FILE* file = std::fopen(fileName, mode == AppendMode::kReplace ? "wb" : "ab");
    if (file == nullptr) {
        failure = errno;
        return false;
    }
    // A short fwrite need not set errno. Clearing it first keeps an older error from being
    // reported, and EIO stands in when none is set.
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!written) failure = errno != 0 ? errno : EIO;
    errno = 0;
    // fclose flushes the buffered bytes, so a full disk may show only here. It runs after a failed
    // write as well, to release the file.
    const bool closed = std::fclose(file) == 0;
    // A write error already stored is not overwritten by a later one from closing.
    if (written && !closed) failure = errno != 0 ? errno : EIO;
    return written && closed;
}

DoubleRecordReader::~DoubleRecordReader() { close(); }

bool DoubleRecordReader::open(const char* fileName, int recordLength) {
    // A reader can be reused: the earlier file is closed first, even if the new open then fails.
    close();
    if (recordLength < 0) return false;
    file_ = std::fopen(fileName, "rb");
    recordLength_ = recordLength;
    return file_ != nullptr;
}

bool DoubleRecordReader::next(double* out) {
    if (file_ == nullptr) return false;
    unsigned char bytes[kDoubleBytes];
    for (int i = 0; i < recordLength_; ++i) {
        // A record cut short may already have put its leading values into out, so callers may use
        // out only after true.
        if (std::fread(bytes, 1, kDoubleBytes, file_) != kDoubleBytes) return false;
        out[i] = unpackDouble(bytes);
    }
    return true;
}

void DoubleRecordReader::close() {
    if (file_ != nullptr) std::fclose(file_);
    // Resetting the pointer makes a second close, or the destructor after it, do nothing.
    file_ = nullptr;
}

bool appendHistoryPage(
    const char* fileName, int numberOfDiscrete, const double* page, AppendMode mode, int* error) {
    // Whole pages only: with 3 discrete variables, page must hold 200 * 3 = 600 doubles, which
    // take 4800 bytes.
    return appendDoubles(
        fileName, page, static_cast<std::size_t>(kHistoryPageRows) * numberOfDiscrete, mode, error);
}

// Key and solution together make n values however they are split, plus one for the objective.
int fixedRecordLength(int n) { return n + 1; }

// Each part starts where the previous one ends. For n = 5, m = 2, heldCount = 2, nf is 3 and the
// offsets are 0, 2, 5, 6, 8, 11 and 17, with length 19. A change of order here also changes how
// existing files are read.
RelaxedRecordLayout relaxedRecordLayout(int n, int m, int heldCount) {
    const int nf = n - heldCount;
    RelaxedRecordLayout layout;
    layout.key = 0;
    layout.solution = layout.key + heldCount;
    layout.objective = layout.solution + nf;
    layout.constraints = layout.objective + 1;
    layout.gradient = layout.constraints + m;
    layout.jacobian = layout.gradient + nf;
    layout.multipliers = layout.jacobian + m * nf;
    layout.length = layout.multipliers + m;
    return layout;
}

int relaxedRecordLength(int n, int m, int heldCount) {
    return relaxedRecordLayout(n, m, heldCount).length;
}

bool appendFixedCacheRecord(int n, const double* record) {
    return appendDoubles(kFixedCacheFile, record, static_cast<std::size_t>(fixedRecordLength(n)));
}

bool appendRelaxedCacheRecord(int n, int m, int heldCount, const double* record) {
    return appendDoubles(kRelaxedCacheFile, record,
                         static_cast<std::size_t>(relaxedRecordLength(n, m, heldCount)));
}

// The reports, the history file and the SQP state file stay in place.
void removeSubproblemFiles(const MipWorkingDirectory& folder) {
    // A missing file is the normal case; remove's failure is deliberately ignored: the caches
    // start their files anew and read back only what they wrote themselves.
    for (const char* name : {kFixedCacheFile, kRelaxedCacheFile, kSqpRestoreFile})
        std::remove(folder.pathOf(name).c_str());
}

}  // namespace varno
