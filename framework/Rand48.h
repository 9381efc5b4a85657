#ifndef VARNO_FRAMEWORK_RAND48_H
#define VARNO_FRAMEWORK_RAND48_H

#include <cstdint>

// The library's only source of randomness: the 48-bit linear congruential generator of POSIX
// drand48 (X <- a X + c mod 2^48, a = 0x5DEECE66D, c = 0xB), seeded like srand48, so a run
// with a fixed seed is reproducible bit for bit on every platform.
class Rand48 {
   public:
    // The affine map X -> A X + C (mod 2^48) of a fixed number of steps.
    struct Jump {
        std::uint64_t multiplier;
        std::uint64_t addend;
    };

    // A seed of 0 takes the clock: calendar seconds plus the millisecond part.
    explicit Rand48(int seed);
    virtual ~Rand48() {}
    void setSeed(const int& seed);
    inline void next();
    // Advances the state by `count` steps at once, exactly as `count` calls of next() would
    // (the composed affine map is found by repeated squaring), so a caller can pass over draws
    // whose values it no longer needs without breaking the sequence.
    void skip(std::uint64_t count);
    // The map of `count` steps, for a caller that passes over the same numbers of draws many
    // times: applying it with jump() costs one product instead of skip's squarings.
    static constexpr Jump jumpOf(std::uint64_t count);
    inline void jump(const Jump& map);
    // X / 2^48 after advancing: a value in [0, 1).
    inline double uniform();
    // The value the next uniform() returns, and advancing only when `take`: for a caller whose
    // use of a draw depends on data it would rather not branch on.
    double peekUniform() const { return toUniform((kMultiplier * state + kAddend) & kMask48); }
    void advanceIf(bool take) {
        const std::uint64_t next = (kMultiplier * state + kAddend) & kMask48;
        state = take ? next : state;
    }
    // The next `count` values of uniform(), in order, into `out`. Consecutive states are
    // computed from one state by independent products (the maps of several steps), so a block
    // of draws is not one chain of dependent products.
    void fillUniform(double* out, int count) { state = fillUniformFrom(state, out, count); }
    int getSeed() const { return seed; }

    // The state X itself, for a caller that knows where in the sequence each of its draws
    // lies and computes them out of order (each from the state before it, by a jump) while
    // the order of the sequence stays the same; it hands the state back with setState.
    std::uint64_t getState() const { return state; }
    void setState(std::uint64_t x) { state = x & kMask48; }
    // The state `map` steps after state x.
    static std::uint64_t advance(std::uint64_t x, const Jump& map) {
        return (map.multiplier * x + map.addend) & kMask48;
    }
    // The value uniform() returns on reaching state x: X / 2^48.
    static double toUniform(std::uint64_t x) {
        // X has 48 bits, so the conversion (from a signed word, X < 2^63) and the scaling are
        // both exact.
        return static_cast<double>(static_cast<std::int64_t>(x)) * k2m48;
    }
    // fillUniform from state x; returns the state after the last value. Blocks of 16 or more
    // values take eight states per instruction where the processor has AVX-512 (hasWideFill),
    // the others independent products four at a time (fillUniformPortableFrom); both give the
    // same values.
    static std::uint64_t fillUniformFrom(std::uint64_t x, double* out, int count);
    static std::uint64_t fillUniformPortableFrom(std::uint64_t x, double* out, int count);
    static bool hasWideFill();

   private:
    static constexpr std::uint64_t kMask48 = (std::uint64_t(1) << 48) - 1;
    static constexpr std::uint64_t kMultiplier = 0x5DEECE66DULL;  // a
    static constexpr std::uint64_t kAddend = 0xB;                 // c
    static constexpr double k2m48 = 1.0 / 281474976710656.0;

    int seed;
    // X in the low 48 bits of one word: every draw is one 64-bit product whose low 48 bits
    // are those of the exact a X + c, and the state stays in a register inside a loop.
    std::uint64_t state;
};

constexpr Rand48::Jump Rand48::jumpOf(std::uint64_t count) {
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

// Inline: every stochastic method draws once or more per coordinate and evaluation.
void Rand48::next() { state = (kMultiplier * state + kAddend) & kMask48; }

void Rand48::jump(const Jump& map) { state = (map.multiplier * state + map.addend) & kMask48; }

double Rand48::uniform() {
    next();
    return toUniform(state);
}

#endif
