#include "problem/OptMethodVarImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/array_utils.h"

namespace {

// The index of a cell counted from the low end, truncated toward zero in 64 bits: a range
// may hold more than 2^31 cells (a stepped variable with a fine step) and every one of them
// must be reachable. Values beyond +-2^62 (a step of 0 gives infinitely many cells) saturate
// and NaN gives 0, where a plain conversion would be undefined.
std::int64_t truncToCell(double value) {
    constexpr double kLimit = 4611686018427387904.0;  // 2^62, exact as a double
    if (std::isnan(value)) return 0;
    if (value >= kLimit) return static_cast<std::int64_t>(kLimit);
    if (value <= -kLimit) return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(value);
}

int compareDoubles(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a);
    const double y = *static_cast<const double*>(b);
    return (x > y) - (x < y);
}

int compareStrings(const void* a, const void* b) {
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

char* copyString(const char* text) {
    if (text == nullptr) text = "";
    const std::size_t length = std::strlen(text) + 1;
    char* copy = new char[length];
    std::memcpy(copy, text, length);
    return copy;
}

// The code shared by the bounded kinds: a range of one value is invalid, and so is a start
// outside the range. Written so that a NaN bound or start fails too: every comparison with
// NaN is false, and a NaN would otherwise pass on into every design.
template <typename T>
int checkRange(T low, T high, T start) {
    if (!(low < high)) return kStatusVariableBounds;
    if (!(start >= low && start <= high)) return kStatusVariableStart;
    return 0;
}

}  // namespace

// ---- integer ----

OptMethodVarIntImpl::OptMethodVarIntImpl(int low, int high, int start, bool relaxable)
    : OptMethodVarImpl(VariableKind::Integer),
      low(low),
      high(high),
      start(start),
      relaxable(relaxable) {}

int OptMethodVarIntImpl::checkVariable() { return checkRange(low, high, start); }

double OptMethodVarIntImpl::getNormalizedStart() {
    // The centre of the start value's cell, so that fromNormalized gives the start back. The
    // counts are taken in 64 bits: a range of 32-bit values can be up to 2^32 wide.
    const std::int64_t numerator = 2 * (std::int64_t(start) - low) + 1;
    const std::int64_t cells = std::int64_t(high) - low + 1;
    return static_cast<double>(numerator) / static_cast<double>(cells) - 1;
}

int OptMethodVarIntImpl::fromNormalized(const double& x) const {
    if (x == -1) return low;
    if (x == 1) return high;
    // The cell index can exceed 2^31 in a wide range. It is kept inside the range: a NaN
    // coordinate, one outside [-1, 1], or a product rounded up to `cells` just below x = 1
    // must still give a value of the range.
    const std::int64_t cells = std::int64_t(high) - low + 1;
    const std::int64_t cell = truncToCell(static_cast<double>(cells) * (x + 1) / 2);
    return static_cast<int>(low + std::clamp<std::int64_t>(cell, 0, cells - 1));
}

// ---- real in [low, high] ----

int OptMethodVarDoubleLowHighImpl::checkVariable() { return checkRange(low, high, getStart()); }

double OptMethodVarDoubleLowHighImpl::getNormalizedStart() {
    return (2 * getStart() - high - low) / (high - low);
}

double OptMethodVarDoubleLowHighImpl::fromNormalized(const double& x) { return mapContinuous(x); }

// ---- stepped real ----

int OptMethodVarDoubleSteppedImpl::checkVariable() {
    const int code = OptMethodVarDoubleLowHighImpl::checkVariable();
    if (code != 0) return code;
    if (step > getHigh() - getLow() || std::isnan(step)) return kStatusVariableStep;
    return 0;
}

double OptMethodVarDoubleSteppedImpl::fromNormalized(const double& x) {
    if (relaxable) return mapContinuous(x);
    if (x == -1) return getLow();
    if (x == 1) return getHigh();
    // (high - low) / step + 1 cells of equal width; the cell index counts steps from low.
    const double cells = (getHigh() - getLow()) / step + 1;
    return getLow() + step * static_cast<double>(truncToCell(cells * (x + 1) / 2));
}

// ---- real from a list ----

OptMethodVarDoubleListImpl::OptMethodVarDoubleListImpl(int count,
                                                       const double* values,
                                                       double start,
                                                       bool relaxable)
    : OptMethodVarDoubleImpl(DoubleKind::List, start),
      count(count > 0 && values != nullptr ? count : 0),
      values(nullptr),
      relaxable(relaxable) {
    if (this->count == 0) return;
    this->values = new double[this->count];
    std::memcpy(this->values, values, sizeof(double) * this->count);
    std::qsort(this->values, this->count, sizeof(double), compareDoubles);
}

OptMethodVarDoubleListImpl::~OptMethodVarDoubleListImpl() { delete[] values; }

int OptMethodVarDoubleListImpl::checkVariable() {
    if (count == 0) return kStatusVariableEmpty;
    for (int i = 1; i < count; ++i)
        if (values[i - 1] == values[i]) return kStatusVariableRepeat;
    return 0;
}

double OptMethodVarDoubleListImpl::getNormalizedStart() {
    const double first = values[0];
    const double last = values[count - 1];
    return (2 * getStart() - last - first) / (last - first);
}

double OptMethodVarDoubleListImpl::fromNormalized(const double& x) {
    // An empty list fails its check, so no run maps through it; a result read after such a
    // check still gets a value instead of reading a list that is not there.
    if (count == 0) return getStart();
    const double first = values[0];
    const double last = values[count - 1];
    const double v = ((1 - x) * first + (1 + x) * last) / 2;
    if (relaxable) return v;
    // The nearest entry; scanning upward with a strict comparison lets the smaller value win
    // a tie.
    constexpr double kNoDistanceYet = 1e300;
    double bestDistance = kNoDistanceYet;
    int best = 0;
    for (int i = 0; i < count; ++i) {
        const double distance = (values[i] - v) * (values[i] - v);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return values[best];
}

// ---- string from a list ----

OptMethodVarStringImpl::OptMethodVarStringImpl(int count,
                                               char* const* values,
                                               const char* start,
                                               bool startAtFirst)
    : OptMethodVarImpl(VariableKind::String),
      count(count > 0 ? count : 0),
      values(nullptr),
      start(nullptr) {
    // A constructor that throws runs no destructor: the copies made so far are freed here.
    try {
        if (this->count > 0) {
            this->values = new char*[this->count]();
            for (int i = 0; i < this->count; ++i)
                this->values[i] = copyString(values != nullptr ? values[i] : nullptr);
            std::qsort(this->values, this->count, sizeof(char*), compareStrings);
        }
        if (startAtFirst && this->count > 0) start = this->values[0];
        if (start != nullptr) this->start = copyString(start);
    } catch (...) {
        releaseStrings();
        throw;
    }
}

void OptMethodVarStringImpl::releaseStrings() {
    if (values != nullptr)
        for (int i = 0; i < count; ++i) delete[] values[i];
    delete[] values;
    delete[] start;
    values = nullptr;
    start = nullptr;
}

OptMethodVarStringImpl::~OptMethodVarStringImpl() { releaseStrings(); }

int OptMethodVarStringImpl::checkVariable() {
    if (count == 0) return kStatusVariableEmpty;
    for (int i = 1; i < count; ++i)
        if (std::strcmp(values[i - 1], values[i]) == 0) return kStatusVariableRepeat;
    return 0;
}

double OptMethodVarStringImpl::getNormalizedStart() {
    int k = -1;
    for (int i = 0; i < count && start != nullptr; ++i) {
        if (std::strcmp(values[i], start) == 0) {
            k = i;
            break;
        }
    }
    return static_cast<double>(2 * k + 1) / count - 1;
}

const char* OptMethodVarStringImpl::fromNormalized(const double& x) const {
    // As for an empty list of reals: no run maps through it, a late result read stays safe.
    if (count == 0) return start != nullptr ? start : "";
    const std::int64_t k = std::clamp<std::int64_t>(truncToCell(count * (x + 1) / 2), 0, count - 1);
    return values[k];
}

// ---- factories ----

using varno::createNoThrow;

OptMethodVarInt* createOptMethodVarInt(const int& low, const int& high, const bool& relaxable) {
    // The midpoint truncated toward zero; the sum is taken in 64 bits so it cannot overflow.
    const int start = static_cast<int>((std::int64_t(low) + high) / 2);
    return createNoThrow<OptMethodVarIntImpl>(low, high, start, relaxable);
}

OptMethodVarInt* createOptMethodVarInt(const int& low,
                                       const int& high,
                                       const int& start,
                                       const bool& relaxable) {
    return createNoThrow<OptMethodVarIntImpl>(low, high, start, relaxable);
}

OptMethodVarDoubleLowHigh* createOptMethodVarDoubleLowHigh(const double& low, const double& high) {
    return createNoThrow<OptMethodVarDoubleLowHighImpl>(low, high, (low + high) / 2);
}

OptMethodVarDoubleLowHigh* createOptMethodVarDoubleLowHigh(const double& low,
                                                           const double& high,
                                                           const double& start) {
    return createNoThrow<OptMethodVarDoubleLowHighImpl>(low, high, start);
}

OptMethodVarDoubleStepped* createOptMethodVarDoubleStepped(const double& low,
                                                           const double& high,
                                                           const double& step,
                                                           const bool& relaxable) {
    return createNoThrow<OptMethodVarDoubleSteppedImpl>(low, high, step, (low + high) / 2,
                                                        relaxable);
}

OptMethodVarDoubleStepped* createOptMethodVarDoubleStepped(const double& low,
                                                           const double& high,
                                                           const double& step,
                                                           const double& start,
                                                           const bool& relaxable) {
    return createNoThrow<OptMethodVarDoubleSteppedImpl>(low, high, step, start, relaxable);
}

OptMethodVarDoubleList* createOptMethodVarDoubleList(const int& count,
                                                     double* values,
                                                     const bool& relaxable) {
    return createNoThrow<OptMethodVarDoubleListImpl>(count, values, 0.0, relaxable);
}

OptMethodVarDoubleList* createOptMethodVarDoubleList(const int& count,
                                                     double* values,
                                                     const double& start,
                                                     const bool& relaxable) {
    return createNoThrow<OptMethodVarDoubleListImpl>(count, values, start, relaxable);
}

OptMethodVarString* createOptMethodVarString(const int& count, char** values) {
    return createNoThrow<OptMethodVarStringImpl>(count, values, nullptr, true);
}

OptMethodVarString* createOptMethodVarString(const int& count, char** values, char* start) {
    return createNoThrow<OptMethodVarStringImpl>(count, values, start != nullptr ? start : "");
}
