#ifndef VARNO_PROBLEM_OPT_METHOD_CONSTR_IMPL_H
#define VARNO_PROBLEM_OPT_METHOD_CONSTR_IMPL_H

#include "problem/OptMethodConstr.h"

constexpr int kConstraintKindLow = 0;   // the response must be at least the value
constexpr int kConstraintKindHigh = 1;  // the response must be at most the value

// A bound on one response. Its tolerance is fixed when it is created, from the library-wide
// relative tolerance at that moment.
class OptMethodConstrImpl : public OptMethodConstr {
public:
    OptMethodConstrImpl(int kind, double value);
    int getKind() const { return kind; }
    double getValue() const { return value; }
    double getTolerance() const { return tolerance; }
    double getScale() const { return scale; }

    // The excess of a response r over the bound: positive when violated.
    double excess(double r) const { return kind == kConstraintKindLow ? value - r : r - value; }
    // 0 while the excess is within the tolerance, else the excess in multiples of the tolerance
    // (the plain excess when the tolerance is 0), so a violated constraint counts above 1.
    double violationRatio(double r) const;
    // The signed excess relative to the bound's size: negative when the bound holds with room.
    double scaledViolation(double r) const { return excess(r) / scale; }

private:
    int kind;
    double value;
    double tolerance;
    double scale;
};

#endif
