#ifndef VARNO_METHODS_MIP_MIP_VALUE_GRID_H
#define VARNO_METHODS_MIP_MIP_VALUE_GRID_H

// The values one discrete position of the mixed-integer solver may take: either the members of
// a value set (a strictly increasing list, "type 1") or the grid lower + k * step that stays
// within [lower, upper] ("type 2"). Every strategy moves discrete positions through these
// functions, so the values they produce are canonical: a grid value is always computed as
// lower + k * step from its index, which keeps the exact-equality comparisons of the caches
// and of the cycle check meaningful.
#include <cstdint>

namespace varno {

// Direction of a snap: the next value not above x, the nearest value, or the next value above.
constexpr int kSnapDown = -1;
constexpr int kSnapNearest = 0;
constexpr int kSnapUp = 1;

struct DiscreteAxis {
    bool listed = false;             // true: value set; false: grid
    const double* values = nullptr;  // value set, `size` strictly increasing entries
    int size = 0;
    double lower = 0.0;  // grid: first value and bound
    double upper = 0.0;  // grid: bound the values never exceed
    double step = 1.0;

    // Number of values: the set size, or the number of grid values lower + k * step <= upper.
    // Grid indices are 64-bit: an integer range of 32-bit values has up to 2^32 of them.
    std::int64_t count() const;
    // Value of index k in 0 .. count() - 1.
    double valueAt(std::int64_t k) const;
    // Index of the value nearest to x (ties to the lower index); x is expected on the axis.
    std::int64_t indexOf(double x) const;
    double first() const { return valueAt(0); }
    double last() const { return valueAt(count() - 1); }
};

// Number of grid values of [lower, upper] with the given step: trunc((upper - lower) / step) + 1,
// with a relative allowance of a few ulps so that a range that is a whole multiple of the step
// in decimal (0 to 0.3 by 0.1) keeps its last value.
std::int64_t gridValueCount(double lower, double upper, double step);

// True when x lies on the grid lower + k * step (k a whole number, within 1e-12 in units of
// the step plus the rounding error of x - lower).
bool isOnGrid(double x, double lower, double step);

// Moves x onto the axis. Value set: with k the first index whose value is >= x (0 when x is at
// or below the first value, the last index when x is above the last), kSnapDown gives value
// k - 1 (value 0 when k = 0), kSnapUp gives value k (value 1 when k = 0), kSnapNearest the
// nearer of values k - 1 and k, half-way going down except in the last interval, where it goes
// up. Grid: with u the first grid value >= x (the last grid value when x is above it) and
// l = u - step (lower when u is lower), kSnapDown gives l, kSnapUp gives u, kSnapNearest the
// nearer, half-way going up.
double snapToAxis(const DiscreteAxis& axis, double x, int direction);

}  // namespace varno

#endif
