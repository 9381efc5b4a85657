// The mixed-integer solver's own files, which it reads back from the working folder and must
// treat as untrusted: the SQP engine's state file and the record files (the history pages and
// the overflow files of the subproblem caches). The first byte picks the reader, the next ones
// its dimensions, the rest is the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "methods/mip/mip_cache.h"
#include "methods/mip/mip_files.h"
#include "methods/mip/sqp_engine_state.h"

namespace {

// Largest dimension tried; small sizes reach every branch of the readers.
constexpr int kLargestDimension = 8;

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

// Dimensions in -1 .. kLargestDimension, so that invalid ones are asked for too.
int dimension(fuzz::Bytes& in) { return in.byte() % (kLargestDimension + 2) - 1; }

// A state read back from a file is written out again byte for byte.
void fuzzStateFile(fuzz::Bytes& in) {
    const int n = dimension(in), M = dimension(in), E = dimension(in);
    static const std::string path = fuzz::scratchFile("state");
    static const std::string copy = fuzz::scratchFile("state-copy");
    fuzz::writeFile(path, in.rest(), in.restSize());
    varno::SqpEngineState state;
    if (!varno::readSqpState(state, path.c_str(), n, M, E)) return;
    if (state.n != n || state.M != M || state.E != E) std::abort();
    if (!varno::writeSqpState(state, copy.c_str())) std::abort();
    if (fileBytes(copy) != fileBytes(path)) std::abort();
}

// A record file gives its whole records in order, never a partial one.
void fuzzRecordFile(fuzz::Bytes& in) {
    const int length = in.byte() % kLargestDimension + 1;
    static const std::string path = fuzz::scratchFile("records");
    fuzz::writeFile(path, in.rest(), in.restSize());
    const std::size_t whole = in.restSize() / (8 * static_cast<std::size_t>(length));
    varno::DoubleRecordReader reader;
    if (!reader.open(path.c_str(), length)) std::abort();
    std::vector<double> record(static_cast<std::size_t>(length));
    std::size_t count = 0;
    while (reader.next(record.data())) {
        if (++count > whole) std::abort();
        const double first = varno::unpackDouble(in.rest() + (count - 1) * 8 * length);
        if (std::memcmp(&first, record.data(), sizeof first) != 0) std::abort();
    }
    if (count != whole) std::abort();
}

// A cache whose overflow file was replaced: a lookup finds only records with the key asked for.
void fuzzCacheFile(fuzz::Bytes& in) {
    const int keyLength = in.byte() % kLargestDimension;
    const int recordLength = keyLength + in.byte() % kLargestDimension + 1;
    const int stored = in.byte() % 4 + 2;  // one in memory, the others in the file
    std::vector<double> key(static_cast<std::size_t>(keyLength));
    for (double& k : key) k = static_cast<double>(in.byte() % 3);
    static const std::string path = fuzz::scratchFile("cache");
    std::remove(path.c_str());
    varno::SubproblemCache cache;
    if (!cache.allocate(1, keyLength, recordLength, path.c_str())) std::abort();
    const std::vector<double> record(static_cast<std::size_t>(recordLength), -1.0);
    for (int r = 0; r < stored; ++r) cache.store(record.data());
    fuzz::writeFile(path, in.rest(), in.restSize());
    std::vector<double> found;
    if (cache.lookup(key.data(), found)) {
        if (found.size() != static_cast<std::size_t>(recordLength)) std::abort();
        for (int i = 0; i < keyLength; ++i)
            if (!(found[i] == key[i])) std::abort();
    }
    cache.release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    switch (in.byte() % 3) {
        case 0:
            fuzzStateFile(in);
            break;
        case 1:
            fuzzRecordFile(in);
            break;
        default:
            fuzzCacheFile(in);
            break;
    }
    return 0;
}
