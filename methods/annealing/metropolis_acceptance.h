#ifndef VARNO_METHODS_ANNEALING_METROPOLIS_ACCEPTANCE_H
#define VARNO_METHODS_ANNEALING_METROPOLIS_ACCEPTANCE_H

#include <limits>

namespace varno {

// The Metropolis test of annealing: a trial no better than the current design is accepted when
// w((current - f) / T) > u, where f is the trial's objective, T the temperature, u the next
// draw and w the exponential, cut off where it would overflow or underflow.
//
// Annealing evaluates one design at a time, and its next step waits for this decision; the
// division and the exponential put some 50 cycles between the objective and the answer. But u
// and T are known before the objective is: `prepare` turns the test into two thresholds on
// current - f, from log u, while the caller is still evaluating, and `accepts` then only
// compares. The thresholds lie a relative 1e-10 away from T log u on either side, far beyond
// the few roundings of the division, the exponential and the logarithm (each within an ulp or
// so), so that every answer they give is the exact test's; between them, or when the prepared
// u or T turn out not to be the ones tested, the exact test is taken. The answers are those of
// exactlyAccepts, bit for bit.
class MetropolisAcceptance {
   public:
    // The test itself.
    static bool exactlyAccepts(double current, double f, double temperature, double u);

    // Prepares the test of draw u at `temperature`.
    void prepare(double u, double temperature);
    // exactlyAccepts(current, f, temperature, u), for any u and temperature. The answer is
    // formed without a branch on it (a coin flip to the branch predictor); only the rare
    // difference between the thresholds, or an unprepared u or temperature, branches to the
    // exact test.
    bool accepts(double current, double f, double temperature, double u) const {
        const double difference = current - f;
        const bool above = difference > acceptAbove;
        const bool decided = (u == preparedU) & (temperature == preparedTemperature) &
                             (above | (difference < rejectBelow));
        if (!decided) return exactlyAccepts(current, f, temperature, u);
        return above;
    }
    // True when the prepared thresholds answer for current - f = difference without the exact
    // test (for testing that they do so nearly always).
    bool decidesAhead(double difference) const {
        return difference > acceptAbove || difference < rejectBelow;
    }

   private:
    // Until prepared, and for a u or temperature outside the thresholds' safe range (u = 0,
    // whose logarithm is infinite; a temperature so small or large that T log u could lose
    // its relative precision), no difference lies outside the thresholds.
    double preparedU = -1.0;
    double preparedTemperature = 0.0;
    double acceptAbove = std::numeric_limits<double>::infinity();
    double rejectBelow = -std::numeric_limits<double>::infinity();
};

}  // namespace varno

#endif
