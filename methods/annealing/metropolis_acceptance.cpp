#include "methods/annealing/metropolis_acceptance.h"

#include <cmath>
#include <limits>

namespace varno {

namespace {

// exp() of the test, cut off where it would overflow or underflow.
constexpr double kOverflowExponent = 174.0;
constexpr double kOverflowValue = 3.69e75;
constexpr double kUnderflowExponent = -180.0;

double metropolisWeight(double p) {
    if (p > kOverflowExponent) return kOverflowValue;
    if (p < kUnderflowExponent) return 0.0;
    return std::exp(p);
}

// The thresholds' distance from T log u, relative to 1 + |log u|: the roundings it covers are
// below 1e-15 of that.
constexpr double kRelativeMargin = 1e-10;
// Temperatures for which T (log u +- margin) keeps its relative precision: |log u| is at most
// 48 log 2 = 33.3 for a draw of 48 bits, so the product neither overflows nor becomes
// subnormal.
constexpr double kSmallestPreparedTemperature = 1e-290;
constexpr double kLargestPreparedTemperature = 1e290;

}  // namespace

bool MetropolisAcceptance::exactlyAccepts(double current, double f, double temperature, double u) {
    return metropolisWeight((current - f) / temperature) > u;
}

void MetropolisAcceptance::prepare(double u, double temperature) {
    const double nothingOutside = std::numeric_limits<double>::infinity();
    preparedU = u;
    preparedTemperature = temperature;
    acceptAbove = nothingOutside;
    rejectBelow = -nothingOutside;
    if (!(u > 0.0) || !(u < 1.0)) return;
    if (!(temperature >= kSmallestPreparedTemperature &&
          temperature <= kLargestPreparedTemperature))
        return;
    // The exponential is increasing, so w(p) > u exactly when p > log u (the cut-offs agree:
    // log u lies between -34 and 0, far inside them).
    const double logU = std::log(u);
    const double margin = kRelativeMargin * (1.0 + std::fabs(logU));
    acceptAbove = temperature * (logU + margin);
    rejectBelow = temperature * (logU - margin);
}

}  // namespace varno
