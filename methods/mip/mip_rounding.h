#ifndef VARNO_METHODS_MIP_MIP_ROUNDING_H
#define VARNO_METHODS_MIP_MIP_ROUNDING_H

#include <vector>

#include "methods/mip/mip_search_states.h"

class SqpBasedMip;

// Candidate enumeration for rounding the relaxable variables of a relaxed solution: the
// variables whose rounding matters least (smallest multiplier-weighted change of the
// constraints) are enumerated over their lower and upper neighbours, the others take their
// nearest value; each combination is scored on the linearised constraints and objective, and
// the best are kept in order of promise.
namespace varno {

// Rows the candidate table has; one fewer candidates are kept.
constexpr int kCandidateRows = 50;
// Relaxable variables enumerated at most (2^20 combinations).
constexpr int kMaxEnumerated = 20;

struct RoundingInput {
    int relaxable = 0;                 // nR: the first nR free variables of the relaxed subproblem
    int constraints = 0;               // m
    int freeCount = 0;                 // nf of the relaxed subproblem (row length of the Jacobian)
    const double* x = nullptr;         // relaxed values (nR)
    double objective = 0.0;            // f_r
    const double* c = nullptr;         // constraint values (m)
    const double* gradient = nullptr;  // objective gradient (nf)
    const double* jacobian = nullptr;  // m x nf, row j = gradient of c_j
    const double* multipliers = nullptr;  // m
    const char* equality = nullptr;       // m flags, 1 for an equality; null when none is
    const double* nearest = nullptr;      // nR nearest values
    const double* below = nullptr;        // nR lower values
    const double* above = nullptr;        // nR upper values
    double feasibilityMargin = 0.0;
};

struct RoundingCandidates {
    std::vector<std::vector<double>> values;  // kept candidates, best first
    std::vector<double> violation;            // V of each (0 or negative)
    std::vector<double> objective;            // linearised objective F of each
};

// Enumerates and ranks the candidates; at most kCandidateRows - 1 are kept.
void enumerateRoundingCandidates(const RoundingInput& in, RoundingCandidates& out);

namespace mip {

// The rounding of a relaxed solution (of the relaxed start, a model step or the feasibility
// phase) into a fixed subproblem: first to the nearest values; when that fails, the candidates
// enumerated from the relaxed solution one after the other; when they run out the first time,
// the feasibility phase gets its chance.
class RoundingPhase {
   public:
    // The candidate table for `relaxable` variables; false when it cannot be allocated.
    bool allocate(int relaxable);
    // The next rounding goes to the nearest values and keeps the relaxed solution for the
    // candidates.
    void startNearest() { mode_ = RoundingMode::kNearest; }
    // Poses the fixed subproblem of the rounded current relaxed solution; 0, or positive when an
    // array cannot be allocated.
    int setUp(SqpBasedMip& s);
    // The rounded subproblem failed: the next candidate, or the feasibility phase, or an error.
    int failed(SqpBasedMip& s);

   private:
    // The relaxed solution the nearest rounding started from, for the candidates.
    struct RelaxedSolution {
        bool held = false;
        double objective = 0.0;
        std::vector<double> constraints, solution, gradient, jacobian, multipliers;
    };

    int buildCandidates(const SqpBasedMip& s);
    int exhausted(SqpBasedMip& s);

    RoundingMode mode_ = RoundingMode::kNearest;
    std::vector<std::vector<double>> candidates_;  // kCandidateRows rows of relaxable values
    int count_ = 0;                                // candidates built
    int index_ = 0;                                // the candidate being tried
    bool exhaustedOnce_ = false;                   // the candidates have run out before
    RelaxedSolution relaxed_;
};

}  // namespace mip
}  // namespace varno

#endif
