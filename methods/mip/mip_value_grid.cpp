#include "methods/mip/mip_value_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varno {

namespace {
// Relative allowance when counting grid values: a range meant as a whole number of steps may
// come out a few ulps short after the division.
constexpr double kGridCountSlack = 1e-9;
// How far (in units of the step) a value may sit from a grid point and still count as on it.
constexpr double kOnGridTolerance = 1e-12;
// Rounding errors (in units of the magnitudes of x and lower) the on-grid test forgives.
constexpr double kOnGridRoundingUlps = 4.0;
// Largest number of grid values: far more than any range of 32-bit integers holds (2^32), and
// small enough that every index is exact as a double.
constexpr std::int64_t kMaxGridValues = std::int64_t(1) << 52;

// Truncates a count or an index held as a double into 0 .. kMaxGridValues - 1; NaN gives 0.
// A plain conversion of a value beyond the integer range is undefined.
std::int64_t clampedIndex(double q) {
    if (!(q > 0.0)) return 0;
    if (q >= static_cast<double>(kMaxGridValues - 1)) return kMaxGridValues - 1;
    return static_cast<std::int64_t>(q);
}
}  // namespace

std::int64_t gridValueCount(double lower, double upper, double step) {
    const double q = (upper - lower) / step;
    if (q < 0.0) return 0;  // upper below lower, or a negative step
    return clampedIndex(q + kGridCountSlack * std::fabs(q) + kGridCountSlack) + 1;
}

bool isOnGrid(double x, double lower, double step) {
    const double q = (x - lower) / step;
    // x - lower keeps only the digits above the rounding error of the larger magnitude: far
    // from zero (a start of 10000.3 on a grid from 10000 by 0.1) that error alone exceeds the
    // fixed tolerance, so it is allowed on top.
    const double roundingError = kOnGridRoundingUlps * std::numeric_limits<double>::epsilon() *
                                 (std::fabs(x) + std::fabs(lower)) / std::fabs(step);
    return std::fabs(q - std::nearbyint(q)) <= kOnGridTolerance + roundingError;
}

std::int64_t DiscreteAxis::count() const {
    return listed ? size : gridValueCount(lower, upper, step);
}

double DiscreteAxis::valueAt(std::int64_t k) const {
    if (listed) return values[k];
    // The last value may overshoot the bound by a rounding error; it never leaves the range.
    const double v = lower + static_cast<double>(k) * step;
    return v > upper ? upper : v;
}

std::int64_t DiscreteAxis::indexOf(double x) const {
    const std::int64_t n = count();
    if (!listed) {
        // Rounded to nearest, ties away from zero as before; NaN and far values saturate.
        const double q = std::round((x - lower) / step);
        return std::min(clampedIndex(q), n - 1);
    }
    int best = 0;
    for (int k = 1; k < n; ++k) {
        if (std::fabs(values[k] - x) < std::fabs(values[best] - x)) best = k;
    }
    return best;
}

double snapToAxis(const DiscreteAxis& axis, double x, int direction) {
    if (axis.listed) {
        const int lastIndex = axis.size - 1;
        int k = 0;
        while (k < lastIndex && axis.values[k] < x) ++k;
        if (direction == kSnapDown) return axis.values[k == 0 ? 0 : k - 1];
        if (direction == kSnapUp) return axis.values[k == 0 ? (lastIndex >= 1 ? 1 : 0) : k];
        if (k == 0) return axis.values[0];
        const double below = axis.values[k - 1];
        const double above = axis.values[k];
        if (k == lastIndex) return (above - x <= x - below) ? above : below;
        return (x - below <= above - x) ? below : above;
    }
    const std::int64_t lastIndex = axis.count() - 1;
    std::int64_t j = clampedIndex(std::ceil((x - axis.lower) / axis.step));
    // The division may land one index off either way; settle on the first value >= x.
    while (j > 0 && axis.valueAt(j - 1) >= x) --j;
    while (j < lastIndex && axis.valueAt(j) < x) ++j;
    if (j > lastIndex) j = lastIndex;
    const double u = axis.valueAt(j);
    const double l = (j == 0) ? axis.lower : axis.valueAt(j - 1);
    if (direction == kSnapDown) return l;
    if (direction == kSnapUp) return u;
    return (u - x <= x - l) ? u : l;
}

}  // namespace varno
