#include "framework/Rand48.h"

#include <sys/time.h>

// Where the processor can multiply 64-bit integers eight at a time (AVX-512 DQ), fillUniform
// computes eight states with one instruction. The library is built for the baseline instruction
// set; that one function is compiled for the wider set and chosen at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VARNO_RAND48_WIDE_FILL 1
#endif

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

void Rand48::skip(std::uint64_t count) { jump(jumpOf(count)); }

#ifdef VARNO_RAND48_WIDE_FILL
namespace {

// The maps of 1 to 16 steps, as two vectors of eight, and the map of 16 steps.
struct WideLanes {
    alignas(64) std::uint64_t multiplier[16];
    alignas(64) std::uint64_t addend[16];
    std::uint64_t stepMultiplier;
    std::uint64_t stepAddend;
};

constexpr WideLanes makeWideLanes() {
    WideLanes l{};
    for (int i = 0; i < 16; ++i) {
        const Rand48::Jump map = Rand48::jumpOf(static_cast<std::uint64_t>(i + 1));
        l.multiplier[i] = map.multiplier;
        l.addend[i] = map.addend;
    }
    l.stepMultiplier = l.multiplier[15];
    l.stepAddend = l.addend[15];
    return l;
}

// Computed by the compiler: no guard on every fill, nothing to initialize before use.
constexpr WideLanes kWideLanes = makeWideLanes();

bool wideFillAvailable() {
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
    const WideLanes& lanes = kWideLanes;
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>((std::uint64_t(1) << 48) - 1));
    const __m512d scale = _mm512_set1_pd(1.0 / 281474976710656.0);
    const __m512i start = _mm512_set1_epi64(static_cast<long long>(x));
    __m512i low = _mm512_and_si512(
        _mm512_add_epi64(_mm512_mullo_epi64(_mm512_load_si512(lanes.multiplier), start),
                         _mm512_load_si512(lanes.addend)),
        mask);
    __m512i high = _mm512_and_si512(
        _mm512_add_epi64(_mm512_mullo_epi64(_mm512_load_si512(lanes.multiplier + 8), start),
                         _mm512_load_si512(lanes.addend + 8)),
        mask);
    const __m512i stepMultiplier = _mm512_set1_epi64(static_cast<long long>(lanes.stepMultiplier));
    const __m512i stepAddend = _mm512_set1_epi64(static_cast<long long>(lanes.stepAddend));
    alignas(64) std::uint64_t last[16];
    int k = 0;
    for (;;) {
        const int rest = count - k;
        if (rest >= 16) {
            _mm512_storeu_pd(out + k, _mm512_mul_pd(_mm512_cvtepi64_pd(low), scale));
            _mm512_storeu_pd(out + k + 8, _mm512_mul_pd(_mm512_cvtepi64_pd(high), scale));
            k += 16;
            if (k == count) {
                _mm512_store_si512(last + 8, high);
                return last[15];
            }
            low = _mm512_and_si512(
                _mm512_add_epi64(_mm512_mullo_epi64(stepMultiplier, low), stepAddend), mask);
            high = _mm512_and_si512(
                _mm512_add_epi64(_mm512_mullo_epi64(stepMultiplier, high), stepAddend), mask);
            continue;
        }
        const __mmask8 lowLanes = static_cast<__mmask8>(rest >= 8 ? 0xFF : (1u << rest) - 1);
        _mm512_mask_storeu_pd(out + k, lowLanes, _mm512_mul_pd(_mm512_cvtepi64_pd(low), scale));
        if (rest > 8) {
            const __mmask8 highLanes = static_cast<__mmask8>((1u << (rest - 8)) - 1);
            _mm512_mask_storeu_pd(out + k + 8, highLanes,
                                  _mm512_mul_pd(_mm512_cvtepi64_pd(high), scale));
        }
        _mm512_store_si512(last, low);
        _mm512_store_si512(last + 8, high);
        return last[rest - 1];
    }
}

}  // namespace
#endif

bool Rand48::hasWideFill() {
#ifdef VARNO_RAND48_WIDE_FILL
    return wideFillAvailable();
#else
    return false;
#endif
}

std::uint64_t Rand48::fillUniformFrom(std::uint64_t x, double* out, int count) {
#ifdef VARNO_RAND48_WIDE_FILL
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
