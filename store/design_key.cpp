/*
 * Flattens one design's variables into a byte string that the store can compare for equality. The
 * kinds decide which accessor of the batch is read.
 */
#include "store/design_key.h"

#include <cstdint>
#include <cstring>

#include "framework/OptMethodBatch.h"

namespace varno::store {

namespace {

constexpr int kWordBytes = 8;

// Shifting fixes the byte order whatever the machine's own: 258 ends in the bytes 1 and 2, after
// six zeros.
void appendWord(std::string& key, std::uint64_t word) {
    for (int i = kWordBytes - 1; i >= 0; --i) key += static_cast<char>((word >> (8 * i)) & 0xff);
}

}  // namespace

void designKey(OptMethodBatch* batch,
               int design,
               const std::vector<StoreVariableKind>& kinds,
               std::string& key) {
    key.clear();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const int variable = static_cast<int>(i);
        switch (kinds[i]) {
            case StoreVariableKind::Integer:
                // Widening through the signed type extends the sign, so -1 becomes eight 0xff
                // bytes.
                appendWord(key, static_cast<std::uint64_t>(
                                    static_cast<std::int64_t>(*batch->intValue(variable, design))));
                break;
            case StoreVariableKind::Real: {
                // Adding zero turns a negative zero into zero and leaves every other value alone.
                const double value = *batch->doubleValue(variable, design) + 0.0;
                std::uint64_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                appendWord(key, bits);
                break;
            }
            case StoreVariableKind::String: {
                const char* text = batch->stringValue(variable, design);
                if (text != nullptr) key += text;
                // The terminator keeps "ab", "c" apart from "a", "bc". A null text adds only this
                // byte, just like an empty one.
                key += '\0';
                break;
            }
        }
    }
}

}  // namespace varno::store
