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
    void next();
    // Advances the state by `count` steps at once, exactly as `count` calls of next() would
    // (the composed affine map is found by repeated squaring), so a caller can pass over draws
    // whose values it no longer needs without breaking the sequence.
    void skip(std::uint64_t count);
    // X / 2^48 after advancing: a value in [0, 1).
    double uniform();
    int getSeed() const { return seed; }

private:
    int seed;
    std::uint16_t state[3];       // least significant limb first
    std::uint16_t multiplier[3];  // a, least significant limb first
    std::uint16_t addend;         // c
};

#endif
