#include "framework/Rand48.h"

#include <sys/time.h>

namespace {
// srand48 puts this constant into the low 16 bits of the state.
constexpr std::uint16_t kSeedLowLimb = 0x330E;
}  // namespace

Rand48::Rand48(int seed) : seed(0), state{0, 0, 0}, multiplier{0xE66D, 0xDEEC, 0x0005},
                           addend(0x000B) {
    setSeed(seed);
}

void Rand48::setSeed(const int& value) {
    seed = value;
    if (seed == 0) {
        timeval now;
        gettimeofday(&now, nullptr);
        const std::int64_t clock = static_cast<std::int64_t>(now.tv_sec) + now.tv_usec / 1000;
        seed = static_cast<int>(static_cast<std::uint32_t>(clock));
    }
    const std::uint32_t bits = static_cast<std::uint32_t>(seed);
    state[0] = kSeedLowLimb;
    state[1] = static_cast<std::uint16_t>(bits & 0xFFFF);
    state[2] = static_cast<std::uint16_t>(bits >> 16);
}

void Rand48::skip(std::uint64_t count) {
    constexpr std::uint64_t kMask48 = (std::uint64_t(1) << 48) - 1;
    // The map X -> A X + C of `count` steps, composed from the one-step map by squaring; all
    // products are taken mod 2^64, which is exact mod 2^48.
    std::uint64_t stepA = multiplier[0] | (std::uint64_t(multiplier[1]) << 16) |
                          (std::uint64_t(multiplier[2]) << 32);
    std::uint64_t stepC = addend;
    std::uint64_t totalA = 1, totalC = 0;
    while (count != 0) {
        if (count & 1) {
            totalA = (stepA * totalA) & kMask48;
            totalC = (stepA * totalC + stepC) & kMask48;
        }
        stepC = ((stepA + 1) * stepC) & kMask48;
        stepA = (stepA * stepA) & kMask48;
        count >>= 1;
    }
    std::uint64_t x = state[0] | (std::uint64_t(state[1]) << 16) | (std::uint64_t(state[2]) << 32);
    x = (totalA * x + totalC) & kMask48;
    state[0] = static_cast<std::uint16_t>(x);
    state[1] = static_cast<std::uint16_t>(x >> 16);
    state[2] = static_cast<std::uint16_t>(x >> 32);
}

