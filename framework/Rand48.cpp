#include "framework/Rand48.h"

#include <sys/time.h>

namespace {
// srand48 puts this constant into the low 16 bits of the state.
constexpr std::uint64_t kSeedLowBits = 0x330E;
constexpr int kSeedShift = 16;
}  // namespace

Rand48::Rand48(int seed) : seed(0), state(0) { setSeed(seed); }

void Rand48::setSeed(const int& value) {
    seed = value;
    if (seed == 0) {
        timeval now;
        gettimeofday(&now, nullptr);
        const std::int64_t clock = static_cast<std::int64_t>(now.tv_sec) + now.tv_usec / 1000;
        seed = static_cast<int>(static_cast<std::uint32_t>(clock));
    }
    // The seed's 32 bits above the constant low 16 bits.
    state = (std::uint64_t(static_cast<std::uint32_t>(seed)) << kSeedShift) | kSeedLowBits;
}

Rand48::Jump Rand48::jumpOf(std::uint64_t count) {
    // The map of `count` steps, composed from the one-step map by squaring; all products are
    // taken mod 2^64, which is exact mod 2^48.
    std::uint64_t stepA = kMultiplier;
    std::uint64_t stepC = kAddend;
    Jump total{1, 0};
    while (count != 0) {
        if (count & 1) {
            total.multiplier = (stepA * total.multiplier) & kMask48;
            total.addend = (stepA * total.addend + stepC) & kMask48;
        }
        stepC = ((stepA + 1) * stepC) & kMask48;
        stepA = (stepA * stepA) & kMask48;
        count >>= 1;
    }
    return total;
}

void Rand48::skip(std::uint64_t count) { jump(jumpOf(count)); }

std::uint64_t Rand48::fillUniformFrom(std::uint64_t x, double* out, int count) {
    // The maps of 1, 2, 3 and 4 steps.
    constexpr int kLanes = 4;
    static const Jump lane[kLanes] = {jumpOf(1), jumpOf(2), jumpOf(3), jumpOf(4)};
    int k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        const std::uint64_t x1 = (lane[0].multiplier * x + lane[0].addend) & kMask48;
        const std::uint64_t x2 = (lane[1].multiplier * x + lane[1].addend) & kMask48;
        const std::uint64_t x3 = (lane[2].multiplier * x + lane[2].addend) & kMask48;
        const std::uint64_t x4 = (lane[3].multiplier * x + lane[3].addend) & kMask48;
        out[k] = toUniform(x1);
        out[k + 1] = toUniform(x2);
        out[k + 2] = toUniform(x3);
        out[k + 3] = toUniform(x4);
        x = x4;
    }
    for (; k < count; ++k) {
        x = (kMultiplier * x + kAddend) & kMask48;
        out[k] = toUniform(x);
    }
    return x;
}
