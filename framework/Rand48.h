#ifndef VARNO_FRAMEWORK_RAND48_H
#define VARNO_FRAMEWORK_RAND48_H

#include <cstdint>

// The library's only source of randomness: the 48-bit linear congruential generator of POSIX
// drand48 (X <- a X + c mod 2^48, a = 0x5DEECE66D, c = 0xB), seeded like srand48, so a run
// with a fixed seed is reproducible bit for bit on every platform.
class Rand48 {
public:
    // A seed of 0 takes the clock: calendar seconds plus the millisecond part.
    explicit Rand48(int seed);
    virtual ~Rand48() {}
    void setSeed(const int& seed);
    inline void next();
    // Advances the state by `count` steps at once, exactly as `count` calls of next() would
    // (the composed affine map is found by repeated squaring), so a caller can pass over draws
    // whose values it no longer needs without breaking the sequence.
    void skip(std::uint64_t count);
    // X / 2^48 after advancing: a value in [0, 1).
    inline double uniform();
    int getSeed() const { return seed; }

private:
    int seed;
    std::uint16_t state[3];       // least significant limb first
    std::uint16_t multiplier[3];  // a, least significant limb first
    std::uint16_t addend;         // c
};

// Inline: every stochastic method draws once or more per coordinate and evaluation.
void Rand48::next() {
    // X = (a X + c) mod 2^48. One 64-bit product gives the same low 48 bits as the schoolbook
    // product in 16-bit limbs; the state stays in its three limbs.
    constexpr std::uint64_t kMask48 = (std::uint64_t(1) << 48) - 1;
    const std::uint64_t a = multiplier[0] | (std::uint64_t(multiplier[1]) << 16) |
                            (std::uint64_t(multiplier[2]) << 32);
    std::uint64_t x = state[0] | (std::uint64_t(state[1]) << 16) | (std::uint64_t(state[2]) << 32);
    x = (a * x + addend) & kMask48;
    state[0] = static_cast<std::uint16_t>(x);
    state[1] = static_cast<std::uint16_t>(x >> 16);
    state[2] = static_cast<std::uint16_t>(x >> 32);
}

double Rand48::uniform() {
    next();
    // X / 2^48 = state[0] 2^-48 + state[1] 2^-32 + state[2] 2^-16. X has 48 bits, so the
    // conversion to double and the power-of-two scaling are both exact.
    const std::uint64_t x =
        state[0] | (std::uint64_t(state[1]) << 16) | (std::uint64_t(state[2]) << 32);
    constexpr double k2m48 = 1.0 / 281474976710656.0;
    return static_cast<double>(x) * k2m48;
}

#endif
