/*
 * Hashes a whole in-memory string in one pass. Full 64-byte blocks are compressed straight from
 * the input, then the remainder is padded into a local tail of one or two blocks that goes through
 * the same compression. The eight-word state is all that passes from one block to the next, so
 * blocks must be fed in message order. Nothing but constants outlives a call.
 */
#include "store/sha256.h"

#include <array>
#include <cstdint>

namespace varno::store {

namespace {

constexpr int kBlockBytes = 64;
constexpr int kLengthBytes = 8;  // the message length in bits closes the last block
constexpr unsigned char kPaddingMarker = 0x80;

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// bits must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the calls
// below use 2 to 25.
std::uint32_t rotateRight(std::uint32_t x, int bits) { return (x >> bits) | (x << (32 - bits)); }

// Reads exactly 64 bytes from block and updates state in place.
void compressBlock(std::array<std::uint32_t, 8>& state, const unsigned char* block) {
    std::array<std::uint32_t, 64> w;
    // Words are big-endian: bytes 61 62 63 80 become 0x61626380. Each byte is widened to 32
    // unsigned bits first, because a promoted int shifted by 24 could reach the sign bit.
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t(block[4 * t]) << 24 | std::uint32_t(block[4 * t + 1]) << 16 |
               std::uint32_t(block[4 * t + 2]) << 8 | std::uint32_t(block[4 * t + 3]);
    // Each word needs those 2, 7, 15 and 16 places back, so the schedule grows in ascending order.
    // Sums wrap modulo 2^32, as the algorithm requires.
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 =
            rotateRight(w[t - 15], 7) ^ rotateRight(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 =
            rotateRight(w[t - 2], 17) ^ rotateRight(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        // Takes the bit of f where e has a 1 and the bit of g where e has a 0.
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choice + kRoundConstants[t] + w[t];
        const std::uint32_t sum0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        // The shift runs from h down to a so that each value is read before it is overwritten; t1
        // and t2 already hold what they need from the old ones.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the state from before the block, rather than replacing it, chains this block to
    // its predecessors.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

}  // namespace

std::string sha256Hex(const std::string& bytes) {
    std::array<std::uint32_t, 8> state = kInitialState;
    // Integer division rounds down to full blocks: 150 bytes give 128 here and leave 22 for the
    // tail.
    const std::size_t whole = bytes.size() / kBlockBytes * kBlockBytes;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at < whole; at += kBlockBytes) compressBlock(state, data + at);

    // The rest, the marker bit, zeros and the big-endian bit length fill one or two blocks.
    std::array<unsigned char, 2 * kBlockBytes> tail{};
    const std::size_t rest = bytes.size() - whole;
    for (std::size_t i = 0; i < rest; ++i) tail[i] = data[whole + i];
    tail[rest] = kPaddingMarker;
    // With 55 bytes left, 55 + 1 + 8 = 64 still fits one block; with 56 the sum is 65 and a second
    // block is needed. Empty input takes one block.
    const std::size_t tailBytes =
        rest + 1 + kLengthBytes <= kBlockBytes ? kBlockBytes : 2 * kBlockBytes;
    const std::uint64_t bitLength = std::uint64_t(bytes.size()) * 8;
    // The lowest byte goes last: a 3-byte message has 24 bits, so the final byte is 0x18.
    for (int i = 0; i < kLengthBytes; ++i)
        tail[tailBytes - 1 - i] = static_cast<unsigned char>(bitLength >> (8 * i));
    for (std::size_t at = 0; at < tailBytes; at += kBlockBytes) compressBlock(state, &tail[at]);

    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    // The highest four bits come first and leading zeros are kept, so each word yields eight
    // digits.
    for (std::uint32_t word : state)
        for (int shift = 28; shift >= 0; shift -= 4) hex += kDigits[(word >> shift) & 0xf];
    return hex;
}

}  // namespace varno::store
