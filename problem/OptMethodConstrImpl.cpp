#include "problem/OptMethodConstrImpl.h"

#include <cmath>
#include <new>

#include "base/varno_status.h"

namespace {
// Relative tolerance given to constraints as they are created; process-wide, one user at a time.
double constraintTolerance = 1e-7;
}  // namespace

OptMethodConstrImpl::OptMethodConstrImpl(int kind, double value)
    : kind(kind), value(value), tolerance(0.0), scale(std::fabs(value)) {
    if (scale < 1.0) scale = 1.0;
    tolerance = scale * constraintTolerance;
}

double OptMethodConstrImpl::violationRatio(double r) const {
    const double d = excess(r);
    if (d <= tolerance) return 0.0;
    return tolerance == 0.0 ? d : d / tolerance;
}

OptMethodConstrImpl* varno::createConstraint(int kind, double value) {
    // A bound that is not a finite number has no finite scale or tolerance: every violation
    // measure of it would be NaN, and the methods would compare designs by NaN.
    if (!std::isfinite(value)) return nullptr;
    return new (std::nothrow) OptMethodConstrImpl(kind, value);
}

OptMethodConstr* createOptMethodLowConstraint(const double& value) {
    return varno::createConstraint(kConstraintKindLow, value);
}

OptMethodConstr* createOptMethodHighConstraint(const double& value) {
    return varno::createConstraint(kConstraintKindHigh, value);
}

OptMethodConstr* createOptMethodEqualConstraint(const double& value) {
    return varno::createConstraint(kConstraintKindEqual, value);
}

int setConstraintTolerance(const double& tolerance) {
    if (!(tolerance >= 0)) return kStatusInvalidConstraintTolerance;  // negative or NaN
    constraintTolerance = tolerance;
    return 0;
}
