#include "methods/mip/mip_files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace varno {

namespace {

constexpr std::size_t kDoubleBytes = 8;

// Writes text to the end of fileName; a file that cannot be opened is skipped, the reports
// are informative only.
void appendText(const char* fileName, const std::string& text) {
    std::FILE* file = std::fopen(fileName, "a");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace

void packInt32(unsigned char* out, int value) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(bits >> (8 * b));
}

void packDouble(unsigned char* out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(bits >> (8 * b));
}

int unpackInt32(const unsigned char* in) {
    std::uint32_t bits = 0;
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

void appendIterateReport(
    int n, const double* point, double objective, int m, const double* responses) {
    std::ostringstream out;
    for (int i = 0; i < n; ++i) out << point[i] << " , ";
    out << " F= " << objective << " ";
    out << "G=( ";
    for (int j = 0; j < m; ++j) out << responses[j] << " ";
    out << " )";
    out << "\n\n";
    appendText(kIterateReportFile, out.str());
}

void appendSqpReportLine(double objective,
                         int m,
                         const double* constraints,
                         int heldCount,
                         const double* held,
                         int freeCount,
                         const double* freeValues) {
    constexpr int kObjectiveWidth = 14;
    std::ostringstream out;
    out << std::setw(kObjectiveWidth) << objective << " ";
    for (int j = 0; j < m; ++j) out << constraints[j];
    for (int i = 0; i < heldCount; ++i) out << held[i] << " ";
    for (int k = 0; k < freeCount; ++k) out << freeValues[k] << " ";
    out << "\n";
    appendText(kSqpReportFile, out.str());
}

void appendSqpReportEnd() { appendText(kSqpReportFile, "--------NEXT-NLP---------\n"); }

bool appendDoubles(const char* fileName, const double* values, std::size_t count) {
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(count * kDoubleBytes);
    } catch (...) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) packDouble(&bytes[i * kDoubleBytes], values[i]);
    std::FILE* file = std::fopen(fileName, "ab");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

DoubleRecordReader::~DoubleRecordReader() { close(); }

bool DoubleRecordReader::open(const char* fileName, int recordLength) {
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
        if (std::fread(bytes, 1, kDoubleBytes, file_) != kDoubleBytes) return false;
        out[i] = unpackDouble(bytes);
    }
    return true;
}

void DoubleRecordReader::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool appendHistoryPage(int numberOfDiscrete, const double* page) {
    return appendDoubles(kHistoryFile, page,
                         static_cast<std::size_t>(kHistoryPageRows) * numberOfDiscrete);
}

int fixedRecordLength(int n) { return n + 1; }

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

void removeSubproblemFiles() {
    // A missing file is the normal case; remove's failure is deliberately ignored.
    std::remove(kFixedCacheFile);
    std::remove(kRelaxedCacheFile);
    std::remove(kSqpRestoreFile);
}

}  // namespace varno
