#include "methods/mip/mip_cache.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "methods/mip/mip_files.h"

namespace varno {

bool SubproblemCache::allocate(int rows,
                               int keyLength,
                               int recordLength,
                               const std::string& fileName) {
    release();
    try {
        memory_.assign(static_cast<size_t>(rows) * static_cast<size_t>(recordLength), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    rows_ = rows;
    keyLength_ = keyLength;
    recordLength_ = recordLength;
    fileName_ = fileName;
    enabled_ = true;
    return true;
}

void SubproblemCache::release() {
    std::vector<double>().swap(memory_);
    enabled_ = false;
    rows_ = keyLength_ = recordLength_ = 0;
    lastRecord_ = -1;
    recordsInFile_ = 0;
    fileUsable_ = true;
}

namespace {
bool keysMatch(const double* a, const double* b, int length) {
    for (int i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// A solved subproblem's record is finite throughout; anything else was not written by a run
// that judged its responses.
bool allFinite(const double* record, int length) {
    for (int i = 0; i < length; ++i) {
        if (!std::isfinite(record[i])) return false;
    }
    return true;
}
}  // namespace

bool SubproblemCache::lookup(const double* key, std::vector<double>& record) const {
    if (!enabled_) return false;
    const int inMemory = size() < rows_ ? size() : rows_;
    for (int r = 0; r < inMemory; ++r) {
        const double* row = &memory_[static_cast<size_t>(r) * recordLength_];
        if (keysMatch(row, key, keyLength_) && allFinite(row, recordLength_)) {
            record.assign(row, row + recordLength_);
            return true;
        }
    }
    if (recordsInFile_ == 0) return false;
    // The overflow file holds the records from the (rows + 1)-th on, in the order stored.
    DoubleRecordReader reader;
    if (!reader.open(fileName_.c_str(), recordLength_)) return false;
    std::vector<double> row(static_cast<size_t>(recordLength_));
    for (int r = 0; r < recordsInFile_ && reader.next(row.data()); ++r) {
        if (keysMatch(row.data(), key, keyLength_) && allFinite(row.data(), recordLength_)) {
            record.swap(row);
            return true;
        }
    }
    return false;
}

void SubproblemCache::store(const double* record) {
    if (!enabled_) return;
    ++lastRecord_;
    if (lastRecord_ < rows_) {
        double* row = &memory_[static_cast<size_t>(lastRecord_) * recordLength_];
        for (int i = 0; i < recordLength_; ++i) row[i] = record[i];
        return;
    }
    // A file that cannot be written loses the record; the subproblem is then solved again when
    // it recurs, which costs evaluations but no correctness.
    if (!fileUsable_) return;
    const AppendMode mode = recordsInFile_ == 0 ? AppendMode::kReplace : AppendMode::kAppend;
    if (appendDoubles(fileName_.c_str(), record, static_cast<size_t>(recordLength_), mode)) {
        ++recordsInFile_;
    } else {
        fileUsable_ = false;
    }
}

}  // namespace varno
