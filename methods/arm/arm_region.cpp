/*
 * Stateless arithmetic for one variable's region, where the move computed from two centres feeds
 * the shrink factor along with the move before it.
 */
#include "methods/arm/arm_region.h"

#include <algorithm>
#include <cmath>

namespace varno {

double clampRegionCenter(double x, double size) {
    const double half = size / 2;
    if (x - half < kCubeLow) x = kCubeLow + half;
    // For x = 0.9 and size = 0.5 the upper edge 1.15 pulls the centre back to 0.75.
    if (x + half > kCubeHigh) x = kCubeHigh - half;
    return x;
}

double regionMove(double previousCenter, double center, double size) {
    const double move = 2 * (center - previousCenter) / size;
    return std::min(1.0, std::max(-1.0, move));
}

double regionShrinkFactor(
    double previousMove, double move, double contraction, double oscillation, double panning) {
    const double c = previousMove * move;
    const double signedRoot = c < 0 ? -std::sqrt(-c) : std::sqrt(c);
    // Moves 0.5 and -0.5 with panning 1 and oscillation 0.6 give gamma 0.7; contraction 0.9 then
    // yields 0.8.
    const double gamma = (panning * (1 + signedRoot) + oscillation * (1 - signedRoot)) / 2;
    return contraction + std::fabs(move) * (gamma - contraction);
}

bool improvementSufficient(double reference, double best, double required, double* improvement) {
    // Returns before the division, leaving *improvement unwritten.
    if (reference == 0.0) return best < 0.0;
    *improvement = (reference - best) / std::fabs(reference);
    return *improvement >= required;
}

}  // namespace varno
