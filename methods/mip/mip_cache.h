#ifndef VARNO_METHODS_MIP_MIP_CACHE_H
#define VARNO_METHODS_MIP_MIP_CACHE_H

#include <string>
#include <vector>

namespace varno {

// Remembers solved continuous subproblems so that a discrete point is not solved twice. A
// record is a row of doubles whose first keyLength entries are the key (the held discrete
// values); two keys match when every value is exactly equal. The first `rows` records are
// held in memory; later ones are appended to an overflow file, which a lookup reads back in
// file order after the records in memory. The file is started anew with the first record that
// overflows and read back only as far as this cache wrote it completely; once an append fails
// the file takes no more records (they are lost, and their subproblems are solved again), so
// that a partial record or what an earlier run left behind is never read. A record that holds
// a value that is not finite is never returned.
class SubproblemCache {
   public:
    // Allocates the rows in memory; false (and the cache stays off) when that fails.
    bool allocate(int rows, int keyLength, int recordLength, const std::string& fileName);
    void release();
    bool enabled() const { return enabled_; }
    int recordLength() const { return recordLength_; }
    // Number of records stored so far (in memory and in the file).
    int size() const { return lastRecord_ + 1; }

    // Copies the first record whose key equals `key` into `record`; false when none does.
    bool lookup(const double* key, std::vector<double>& record) const;
    // Stores a record of recordLength() doubles.
    void store(const double* record);

   private:
    bool enabled_ = false;
    int rows_ = 0;
    int keyLength_ = 0;
    int recordLength_ = 0;
    int lastRecord_ = -1;
    int recordsInFile_ = 0;   // complete records this cache appended to its file
    bool fileUsable_ = true;  // no append has failed
    std::vector<double> memory_;
    std::string fileName_;
};

}  // namespace varno

#endif
