#ifndef VARNO_PROBLEM_OPT_METHOD_CONSTR_IMPL_H
#define VARNO_PROBLEM_OPT_METHOD_CONSTR_IMPL_H

#include <cmath>

#include "problem/OptMethodConstr.h"

constexpr int kConstraintKindLow = 0;    // the response must be at least the value
constexpr int kConstraintKindHigh = 1;   // the response must be at most the value
constexpr int kConstraintKindEqual = 2;  // the response must equal the value

// A bound on one response. Its tolerance is fixed when it is created, from the library-wide
// relative tolerance at that moment.
class OptMethodConstrImpl : public OptMethodConstr {
   public:
    OptMethodConstrImpl(int kind, double value);
    int getKind() const { return kind; }
    bool isEquality() const { return kind == kConstraintKindEqual; }
    double getValue() const { return value; }
    double getTolerance() const { return tolerance; }
    double getScale() const { return scale; }

    // The excess of a response r over the bound: positive when violated, never negative for
    // an equality.
    double excess(double r) const {
        switch (kind) {
            case kConstraintKindLow:
                return value - r;
            case kConstraintKindHigh:
                return r - value;
            default:
                return std::fabs(r - value);
        }
    }
    // 0 while the excess is within the tolerance, else the excess in multiples of the tolerance
    // (the plain excess when the tolerance is 0), so a violated constraint counts above 1.
    double violationRatio(double r) const;
    // The signed excess relative to the bound's size: negative when the bound holds with room.
    double scaledViolation(double r) const { return excess(r) / scale; }
    // The smooth residual the gradient-based solvers work with, relative to the bound's size:
    // it must be non-negative for a low or high constraint and zero for an equality. For the
    // two inequalities it is -scaledViolation(r); an equality's is (r - value) / scale, whose
    // sign tells the side.
    double scaledResidual(double r) const {
        return kind == kConstraintKindEqual ? (r - value) / scale : -scaledViolation(r);
    }

   private:
    int kind;
    double value;
    double tolerance;
    double scale;
};

namespace varno {
// A new constraint of `kind` (one of the kinds above), or null when `value` is NaN or infinite
// or no memory is left: the one way every constraint is made.
OptMethodConstrImpl* createConstraint(int kind, double value);
}  // namespace varno

#endif
