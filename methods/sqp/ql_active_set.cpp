// Active-set operations of the dual active-set QP solver: transforming a constraint normal,
// the linear-independence test, adding and removing a constraint with plane rotations, and
// solving for x and the multipliers on the current active set.

#include <algorithm>
#include <cmath>

#include "methods/sqp/ql_state.h"

namespace varno {

namespace {

// A value s is significant next to a sum t of absolute terms when adding a tenth of it changes
// t, and adding a fifth changes it further: s is more than rounding noise of t.
bool significant(double t, double s) {
    const double tenth = t + 0.1 * std::fabs(s);
    return t < tenth && tenth < t + 0.2 * std::fabs(s);
}

// The rotation (c, s) that maps (a, b) to (h, 0), with h computed with the larger entry as
// scale to avoid overflow. Callers skip the rotation when b is 0, so h > 0.
struct Rotation {
    double c = 1.0, s = 0.0, h = 0.0;
};

Rotation makeRotation(double a, double b) {
    Rotation g;
    const double scale = std::max(std::fabs(a), std::fabs(b));
    g.h = scale * std::sqrt((a / scale) * (a / scale) + (b / scale) * (b / scale));
    g.c = a / g.h;
    g.s = b / g.h;
    return g;
}

// Columns i and k of Z become c Z_i + s Z_k and -s Z_i + c Z_k.
void rotateColumns(QlState& st, int i, int k, const Rotation& g) {
    for (int row = 1; row <= st.n; ++row) {
        const double zi = st.z(row, i), zk = st.z(row, k);
        st.z(row, i) = g.c * zi + g.s * zk;
        st.z(row, k) = -g.s * zi + g.c * zk;
    }
}

void markActive(QlState& s, int k, bool active) {
    double& f = s.factor(s.factorSlot(k));
    f = active ? -std::fabs(f) : std::fabs(f);
}

}  // namespace

void qlTransformNormal(QlState& s, int k, double sign) {
    if (k > s.m) {
        // A bound's normal is plus or minus a unit vector: Z'n is a row of Z.
        const int i = k <= s.m + s.n ? k - s.m : k - s.m - s.n;
        const double e = sign * s.normalEntry(k, i);
        for (int j = 1; j <= s.n; ++j) s.work(j) = e * s.z(i, j);
        return;
    }
    // A row of A is strided in memory; a contiguous copy keeps the n column products fast.
    for (int i = 1; i <= s.n; ++i) s.scratch(i) = s.a(k, i);
    for (int j = 1; j <= s.n; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= s.n; ++i) sum += s.z(i, j) * s.scratch(i);
        s.work(j) = sign * sum;
    }
}

void qlRotateIntoPivot(QlState& s) {
    // Columns nact+1 .. n of Z are any C-orthonormal basis of the complement of the active
    // normals; rotating them leaves the factorisation valid and concentrates the new normal's
    // component in column nact + 1.
    for (int i = s.n; i >= s.nact + 2; --i) {
        if (s.work(i) == 0.0) continue;
        const Rotation g = makeRotation(s.work(i - 1), s.work(i));
        s.work(i - 1) = g.h;
        s.work(i) = 0.0;
        rotateColumns(s, i - 1, i, g);
    }
}

void qlSolveDualStep(QlState& s) {
    for (int i = s.nact; i >= 1; --i) {
        double sum = s.work(i);
        for (int k = i + 1; k <= s.nact; ++k) sum -= s.rAt(i, k) * s.dualStep(k);
        s.dualStep(i) = sum / s.rAt(i, i);
    }
}

bool qlIsIndependent(QlState& s, int k, double sign, double& pivot) {
    pivot = 0.0;
    if (s.nact >= s.n) return false;
    const int col = s.nact + 1;
    const double scale = s.scale(k);

    // The pivot, recomputed from its terms, and the sum of their magnitudes.
    double sum = 0.0, terms = 0.0;
    for (int i = 1; i <= s.n; ++i) {
        const double term = s.z(i, col) * sign * s.normalEntry(k, i);
        sum += term;
        terms += std::fabs(term);
    }
    pivot = sum;
    if (!significant(terms, sum) || !(terms * scale > s.eps)) return false;

    // Significant against the whole transformed normal: clearly independent.
    double length2 = 0.0;
    for (int j = 1; j <= s.n; ++j) length2 += s.work(j) * s.work(j);
    if (significant(std::sqrt(length2), sum)) return true;

    // Otherwise look at the normal minus its combination of the active normals, n - N_A w with
    // R w = the leading part of Z'n: independent when some component is more than the
    // rounding noise of its terms.
    for (int i = 1; i <= s.n; ++i) {
        const double ni = sign * s.normalEntry(k, i);
        double w = ni, t = std::fabs(ni);
        for (int p = 1; p <= s.nact; ++p) {
            const double term = s.normalEntry(s.active(p), i) * s.dualStep(p);
            w -= term;
            t += std::fabs(term);
        }
        if (significant(t, w) && (k > s.m || std::fabs(w) * scale > s.eps)) return true;
    }
    return false;
}

void qlAppendConstraint(QlState& s, int k, double sign, double pivot, double mult) {
    const int col = s.nact + 1;
    // An equality entered with a flipped normal is stored with its own normal: the column of
    // R and the multiplier change sign together.
    for (int i = 1; i < col; ++i) s.rAt(i, col) = sign * s.work(i);
    s.rAt(col, col) = sign * pivot;
    s.u(col) = sign * mult;
    s.active(col) = k;
    s.nact = col;
    markActive(s, k, true);
}

void qlDropConstraint(QlState& s, int pos) {
    const int q = s.nact;
    markActive(s, s.active(pos), false);
    // Removing column pos leaves R upper Hessenberg from there on; the rotation of rows k and
    // k+1 clears the old diagonal entry of column k + 1, which becomes the new column k. The
    // rotations stay exact even when both entries are tiny: a rotation scaled by anything
    // but their own length would break Z'CZ = I, and with it every later step.
    for (int k = pos; k < q; ++k) {
        const double below = s.rAt(k + 1, k + 1);
        if (below == 0.0) continue;
        const Rotation g = makeRotation(s.rAt(k, k + 1), below);
        for (int j = k + 1; j <= q; ++j) {
            const double rk = s.rAt(k, j), rk1 = s.rAt(k + 1, j);
            s.rAt(k, j) = g.c * rk + g.s * rk1;
            s.rAt(k + 1, j) = -g.s * rk + g.c * rk1;
        }
        rotateColumns(s, k, k + 1, g);
    }
    // Compact: old column j (rows 1 .. j-1) becomes column j - 1. Destinations precede
    // sources, so copying in increasing order is safe.
    for (int j = pos + 1; j <= q; ++j) {
        for (int i = 1; i < j; ++i) s.rAt(i, j - 1) = s.rAt(i, j);
    }
    for (int p = pos; p < q; ++p) {
        s.active(p) = s.active(p + 1);
        s.u(p) = s.u(p + 1);
    }
    s.nact = q - 1;
}

void qlSolveOnActiveSet(QlState& s, bool fromZero) {
    // With x + dx = x + Z(:, 1..q) v - Z(:, q+1..n) h2, where h = Z'g and g = Cx + D, the
    // active constraints hold when R'v = -(N_A'x - b_A), and the gradient at x + dx is N_A u
    // when R u = v + h1 (because Z'CZ = I and Z'N_A = [R; 0]).
    const int q = s.nact;
    if (fromZero) {
        for (int i = 1; i <= s.n; ++i) s.x(i) = 0.0;
    }
    for (int i = 1; i <= s.n; ++i) {
        double g = s.d(i);
        for (int k = 1; k <= s.n; ++k) g += s.c(i, k) * s.x(k);
        s.scratch(i) = g;
    }
    for (int j = 1; j <= s.n; ++j) {
        double h = 0.0;
        for (int i = 1; i <= s.n; ++i) h += s.z(i, j) * s.scratch(i);
        s.work(j) = h;
    }
    // v in dualStep: forward substitution with R'.
    for (int p = 1; p <= q; ++p) {
        const int k = s.active(p);
        double residual = -s.rhs(k);
        for (int i = 1; i <= s.n; ++i) residual += s.normalEntry(k, i) * s.x(i);
        double sum = -residual;
        for (int l = 1; l < p; ++l) sum -= s.rAt(l, p) * s.dualStep(l);
        s.dualStep(p) = sum / s.rAt(p, p);
    }
    for (int i = 1; i <= s.n; ++i) {
        double dx = 0.0;
        for (int p = 1; p <= q; ++p) dx += s.z(i, p) * s.dualStep(p);
        for (int p = q + 1; p <= s.n; ++p) dx -= s.z(i, p) * s.work(p);
        s.x(i) += dx;
    }
    for (int p = q; p >= 1; --p) {
        double sum = s.dualStep(p) + s.work(p);
        for (int l = p + 1; l <= q; ++l) sum -= s.rAt(p, l) * s.u(l);
        s.u(p) = sum / s.rAt(p, p);
    }
}

bool qlDropFirstNegative(QlState& s) {
    for (int p = 1; p <= s.nact; ++p) {
        if (!s.isEquality(s.active(p)) && s.u(p) < 0.0) {
            qlDropConstraint(s, p);
            return true;
        }
    }
    return false;
}

}  // namespace varno
