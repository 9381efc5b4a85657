#ifndef VARNO_STORE_SHA256_H
#define VARNO_STORE_SHA256_H

#include <string>

namespace varno::store {

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits: the fingerprint a store
// gives a problem's description.
std::string sha256Hex(const std::string& bytes);

}  // namespace varno::store

#endif
