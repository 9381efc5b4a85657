#ifndef VARNO_FRAMEWORK_RAND48_WIDE_H
#define VARNO_FRAMEWORK_RAND48_WIDE_H

// Sixteen consecutive states of the generator in two AVX-512 vectors, for the functions that
// draw eight values per instruction (Rand48's fill, the evolution strategy's kernels). Those
// functions are compiled for AVX-512 F and DQ and called only where Rand48::hasWideFill() says
// the processor has them; the library itself stays built for the baseline instruction set.
// The products are the portable generator's, taken mod 2^64 and masked to 48 bits.

#include <cstdint>

#include "framework/Rand48.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VARNO_RAND48_WIDE 1

namespace varno {

// The maps of 1 to 16 steps, as two vectors of eight, and the map of 16 steps.
struct Rand48WideLanes {
    alignas(64) std::uint64_t multiplier[16];
    alignas(64) std::uint64_t addend[16];
    std::uint64_t stepMultiplier;
    std::uint64_t stepAddend;
};

constexpr Rand48WideLanes makeRand48WideLanes() {
    Rand48WideLanes l{};
    for (int i = 0; i < 16; ++i) {
        const Rand48::Jump map = Rand48::jumpOf(static_cast<std::uint64_t>(i + 1));
        l.multiplier[i] = map.multiplier;
        l.addend[i] = map.addend;
    }
    l.stepMultiplier = l.multiplier[15];
    l.stepAddend = l.addend[15];
    return l;
}

// Computed by the compiler: no guard on every use, nothing to initialize before use.
inline constexpr Rand48WideLanes kRand48WideLanes = makeRand48WideLanes();

// The states 1 .. 8 (low) and 9 .. 16 (high) steps after a state, and the step of 16 for both.
struct Rand48WideStates {
    __m512i low;
    __m512i high;
    __m512i stepMultiplier;
    __m512i stepAddend;
    __m512i mask;
};

__attribute__((target("avx512f,avx512dq"))) inline Rand48WideStates rand48WideStates(
    std::uint64_t state) {
    const Rand48WideLanes& lanes = kRand48WideLanes;
    Rand48WideStates w;
    w.mask = _mm512_set1_epi64(static_cast<long long>((std::uint64_t(1) << 48) - 1));
    const __m512i x = _mm512_set1_epi64(static_cast<long long>(state));
    w.low = _mm512_and_si512(
        _mm512_add_epi64(_mm512_mullo_epi64(_mm512_load_si512(lanes.multiplier), x),
                         _mm512_load_si512(lanes.addend)),
        w.mask);
    w.high = _mm512_and_si512(
        _mm512_add_epi64(_mm512_mullo_epi64(_mm512_load_si512(lanes.multiplier + 8), x),
                         _mm512_load_si512(lanes.addend + 8)),
        w.mask);
    w.stepMultiplier = _mm512_set1_epi64(static_cast<long long>(lanes.stepMultiplier));
    w.stepAddend = _mm512_set1_epi64(static_cast<long long>(lanes.stepAddend));
    return w;
}

// Both vectors 16 steps on.
__attribute__((target("avx512f,avx512dq"))) inline void advanceRand48Wide(Rand48WideStates& w) {
    w.low = _mm512_and_si512(
        _mm512_add_epi64(_mm512_mullo_epi64(w.stepMultiplier, w.low), w.stepAddend), w.mask);
    w.high = _mm512_and_si512(
        _mm512_add_epi64(_mm512_mullo_epi64(w.stepMultiplier, w.high), w.stepAddend), w.mask);
}

// Lane `lane` of a vector of states.
__attribute__((target("avx512f"))) inline std::uint64_t rand48Lane(__m512i states, int lane) {
    alignas(64) std::uint64_t values[8];
    _mm512_store_si512(values, states);
    return values[lane];
}

}  // namespace varno

#endif
#endif
