/*
 * Seeds the generator and fills arrays with uniform values, either sixteen states at a time with
 * AVX-512 or four at a time in portable code. Both ways compute later states directly from an
 * earlier one with precomputed jumps, and both return the state of the last value written. The
 * caller continues from that state, so the length of a block does not change the sequence.
 */
#include "framework/Rand48.h"

#include <sys/time.h>

#include "framework/rand48_wide.h"

namespace {
// srand48 puts this constant into the low 16 bits of the state.
constexpr std::uint64_t kSeedLowBits = 0x330E;
constexpr int kSeedShift = 16;
}  // namespace

Rand48::Rand48(int seed) : seed(0), state(0) { setSeed(seed); }

// The seed forms the high 32 bits of the 48-bit state: seed 1 gives 1 * 65536 + 0x330E = 0x1330E.
// For a seed of 0 the clock value replaces it in the member too, so getSeed returns the number
// that was really used.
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

void Rand48::skip(std::uint64_t count) { jump(jumpOf(count)); }

#ifdef VARNO_RAND48_WIDE
namespace {

bool wideFillAvailable() {
    // The processor is asked once, on the first call; later calls read the stored answer.
    static const bool available =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return available;
}

// Sixteen states at a time in two vectors, each lane advanced by the map of 16 steps: the same
// integer products as the portable loop, and conversions of numbers below 2^48, which are
// exact. `count` is at least 16.
__attribute__((target("avx512f,avx512dq"))) std::uint64_t wideFill(std::uint64_t x,
                                                                   double* out,
                                                                   int count) {
    const __m512d scale = _mm512_set1_pd(1.0 / 281474976710656.0);
    varno::Rand48WideStates w = varno::rand48WideStates(x);
    int k = 0;
    for (;;) {
        const int rest = count - k;
        if (rest >= 16) {
            _mm512_storeu_pd(out + k, _mm512_mul_pd(_mm512_cvtepi64_pd(w.low), scale));
            _mm512_storeu_pd(out + k + 8, _mm512_mul_pd(_mm512_cvtepi64_pd(w.high), scale));
            k += 16;
            // Leaves before advancing when the block ends exactly here. Otherwise the next pass
            // would have a rest of 0 and no lane holding the last state.
            if (k == count) return varno::rand48Lane(w.high, 7);
            varno::advanceRand48Wide(w);
            continue;
        }
        // The masks keep the store inside the caller's array. For a count of 27, 11 values remain
        // after the first pass: all 8 low lanes are written, then 3 high lanes with mask 7, and
        // the state returned is high lane 2.
        const __mmask8 lowLanes = static_cast<__mmask8>(rest >= 8 ? 0xFF : (1u << rest) - 1);
        _mm512_mask_storeu_pd(out + k, lowLanes, _mm512_mul_pd(_mm512_cvtepi64_pd(w.low), scale));
        if (rest > 8) {
            const __mmask8 highLanes = static_cast<__mmask8>((1u << (rest - 8)) - 1);
            _mm512_mask_storeu_pd(out + k + 8, highLanes,
                                  _mm512_mul_pd(_mm512_cvtepi64_pd(w.high), scale));
        }
        return rest > 8 ? varno::rand48Lane(w.high, rest - 9) : varno::rand48Lane(w.low, rest - 1);
    }
}

}  // namespace
#endif

bool Rand48::hasWideFill() {
#ifdef VARNO_RAND48_WIDE
    return wideFillAvailable();
#else
    return false;
#endif
}

std::uint64_t Rand48::fillUniformFrom(std::uint64_t x, double* out, int count) {
#ifdef VARNO_RAND48_WIDE
    constexpr int kWideFillMinimum = 16;
    if (count >= kWideFillMinimum && wideFillAvailable()) return wideFill(x, out, count);
#endif
    return fillUniformPortableFrom(x, out, count);
}

std::uint64_t Rand48::fillUniformPortableFrom(std::uint64_t x, double* out, int count) {
    // The maps of 1, 2, 3 and 4 steps.
    constexpr int kLanes = 4;
    static const Jump lane[kLanes] = {jumpOf(1), jumpOf(2), jumpOf(3), jumpOf(4)};
    int k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        // All four states come from the same x, so none of these products waits for another; x4
        // then starts the next block.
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
    // The last one to three values, or all of them when count is below 4. A count of 0 returns x
    // unchanged.
    for (; k < count; ++k) {
        x = (kMultiplier * x + kAddend) & kMask48;
        out[k] = toUniform(x);
    }
    return x;
}
