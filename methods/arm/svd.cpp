#include "methods/arm/svd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace varno {

namespace {

// Relative size below which a bidiagonal entry counts as zero: one unit of round-off of the
// matrix norm, the accuracy to which the entries are known after the Householder steps.
constexpr double kNegligible = DBL_EPSILON;

// Plane rotation (c, s) with c*f + s*h = r and -s*f + c*h = 0; the identity when f = h = 0.
void givens(double f, double h, double& c, double& s, double& r) {
    r = std::hypot(f, h);
    if (r == 0.0) {
        c = 1.0;
        s = 0.0;
    } else {
        c = f / r;
        s = h / r;
    }
}

// Replaces columns p and q of x (rows 1..rows) by c*xp + s*xq and -s*xp + c*xq.
void rotateColumns(ColMajor<double> x, int rows, int p, int q, double c, double s) {
    for (int j = 1; j <= rows; ++j) {
        const double y = x(j, p);
        const double z = x(j, q);
        x(j, p) = y * c + z * s;
        x(j, q) = -y * s + z * c;
    }
}

// Reduces A to upper bidiagonal form by alternating reflections from the left (zeroing
// column i below the diagonal) and from the right (zeroing row i right of the superdiagonal).
// Afterwards w holds the diagonal, e(2..n) the superdiagonal (e(1) = 0), and A the Householder
// vectors: column i below and on the diagonal for the left, row i right of the diagonal for
// the right reflection. Returns max(|w(i)| + |e(i)|), the scale of the convergence tests.
double bidiagonalize(int m, int n, ColMajor<double> a, Vec1<double> w, Vec1<double> e) {
    double norm = 0.0;
    double g = 0.0;  // the entry produced by the latest right reflection
    for (int i = 1; i <= n; ++i) {
        e(i) = g;

        // Left reflection H = I + u u'/h with u = column i from row i, u(i) = f - g,
        // h = f g - s = -u'u / 2; it maps the column onto g e_i. The column is divided by the
        // sum of its magnitudes first, so that the sum of squares neither underflows (which
        // would wipe out a column of tiny entries) nor overflows; the reflection is the same
        // for any scaling of u and h together, and the stored vector and g are scaled back.
        double scale = 0.0;
        for (int k = i; k <= m; ++k) scale += std::fabs(a(k, i));
        if (scale == 0.0) {
            g = 0.0;
        } else {
            double s = 0.0;
            for (int k = i; k <= m; ++k) {
                a(k, i) /= scale;
                s += a(k, i) * a(k, i);
            }
            const double f = a(i, i);
            g = -std::copysign(std::sqrt(s), f);  // opposite sign to f: no cancellation in f - g
            const double h = f * g - s;
            a(i, i) = f - g;
            for (int j = i + 1; j <= n; ++j) {
                double dot = 0.0;
                for (int k = i; k <= m; ++k) dot += a(k, i) * a(k, j);
                const double factor = dot / h;
                for (int k = i; k <= m; ++k) a(k, j) += factor * a(k, i);
            }
            for (int k = i; k <= m; ++k) a(k, i) *= scale;
            g *= scale;
        }
        w(i) = g;

        // Right reflection on row i, columns i+1..n, built and scaled the same way.
        scale = 0.0;
        for (int k = i + 1; k <= n; ++k) scale += std::fabs(a(i, k));
        if (scale == 0.0) {
            g = 0.0;
        } else {
            double s = 0.0;
            for (int k = i + 1; k <= n; ++k) {
                a(i, k) /= scale;
                s += a(i, k) * a(i, k);
            }
            const double f = a(i, i + 1);
            g = -std::copysign(std::sqrt(s), f);
            const double h = f * g - s;
            a(i, i + 1) = f - g;
            // e(i+1..n) is free until step i+1 stores its diagonal neighbour there.
            for (int k = i + 1; k <= n; ++k) e(k) = a(i, k) / h;
            for (int j = i + 1; j <= m; ++j) {
                double dot = 0.0;
                for (int k = i + 1; k <= n; ++k) dot += a(j, k) * a(i, k);
                for (int k = i + 1; k <= n; ++k) a(j, k) += dot * e(k);
            }
            for (int k = i + 1; k <= n; ++k) a(i, k) *= scale;
            g *= scale;
        }
        norm = std::max(norm, std::fabs(w(i)) + std::fabs(e(i)));
    }
    return norm;
}

// Forms V = R(1) R(2) ... R(n-1) from the right reflections kept in the rows of A, last first,
// so that every reflection only touches the trailing block already built.
void accumulateRight(int n, ColMajor<double> a, ColMajor<double> v, Vec1<double> e) {
    for (int i = n; i >= 1; --i) {
        if (i < n) {
            const double g = e(i + 1);  // the entry the reflection of row i produced
            if (g != 0.0) {
                // Column i below the diagonal holds u / h as scratch; h = g u(i+1), divided
                // in two steps to avoid underflow.
                for (int j = i + 1; j <= n; ++j) v(j, i) = (a(i, j) / a(i, i + 1)) / g;
                for (int j = i + 1; j <= n; ++j) {
                    double dot = 0.0;
                    for (int k = i + 1; k <= n; ++k) dot += a(i, k) * v(k, j);
                    for (int k = i + 1; k <= n; ++k) v(k, j) += dot * v(k, i);
                }
            }
            for (int j = i + 1; j <= n; ++j) {
                v(i, j) = 0.0;
                v(j, i) = 0.0;
            }
        }
        v(i, i) = 1.0;
    }
}

// Overwrites A by U = L(1) L(2) ... L(n) (first n columns), from the left reflections kept in
// the columns of A, last first.
void accumulateLeft(int m, int n, ColMajor<double> a, Vec1<double> w) {
    for (int i = n; i >= 1; --i) {
        const double g = w(i);
        for (int j = i + 1; j <= n; ++j) a(i, j) = 0.0;
        if (g != 0.0) {
            for (int j = i + 1; j <= n; ++j) {
                double dot = 0.0;
                for (int k = i + 1; k <= m; ++k) dot += a(k, i) * a(k, j);
                const double factor = (dot / a(i, i)) / g;  // dot / h with h = u(i) g
                for (int k = i; k <= m; ++k) a(k, j) += factor * a(k, i);
            }
            // Column i becomes L(i) e_i = e_i + u / g.
            for (int k = i; k <= m; ++k) a(k, i) /= g;
        } else {
            for (int k = i; k <= m; ++k) a(k, i) = 0.0;
        }
        a(i, i) += 1.0;
    }
}

// w(l-1) is negligible: the superdiagonal entries e(l..k) are chased out of row l-1 by
// rotations from the left (rows l-1 and i), which splits the matrix at l.
void cancelSuperdiagonal(
    int m, int l, int k, double tol, ColMajor<double> u, Vec1<double> w, Vec1<double> e) {
    double c = 0.0;
    double s = 1.0;
    for (int i = l; i <= k; ++i) {
        const double f = s * e(i);
        e(i) = c * e(i);
        if (std::fabs(f) <= tol) break;
        double h;
        givens(w(i), f, c, s, h);
        w(i) = h;
        s = -s;  // f sits in row l-1 above w(i): the rotation that removes it is (c, -s)
        rotateColumns(u, m, l - 1, i, c, s);
    }
}

// One implicitly shifted QR sweep on the unreduced block l..k of the bidiagonal matrix. The
// shift is the eigenvalue of the trailing 2 x 2 block of B'B closer to its last diagonal
// entry; the sweep chases the bulge with alternating right (V) and left (U) rotations.
void qrSweep(int m,
             int n,
             int l,
             int k,
             ColMajor<double> u,
             Vec1<double> w,
             ColMajor<double> v,
             Vec1<double> e) {
    const double z0 = w(k);
    double x = w(l);
    double y = w(k - 1);
    double g = e(k - 1);
    double h = e(k);
    double f = ((y - z0) * (y + z0) + (g - h) * (g + h)) / (2.0 * h * y);
    g = std::hypot(f, 1.0);
    f = ((x - z0) * (x + z0) + h * (y / (f + std::copysign(g, f)) - h)) / x;

    double c = 1.0;
    double s = 1.0;
    for (int i = l + 1; i <= k; ++i) {
        g = e(i);
        y = w(i);
        h = s * g;
        g = c * g;
        double z;
        givens(f, h, c, s, z);
        e(i - 1) = z;
        f = x * c + g * s;
        g = -x * s + g * c;
        h = y * s;
        y = y * c;
        rotateColumns(v, n, i - 1, i, c, s);

        givens(f, h, c, s, z);
        w(i - 1) = z;
        f = c * g + s * y;
        x = -s * g + c * y;
        rotateColumns(u, m, i - 1, i, c, s);
    }
    e(l) = 0.0;
    e(k) = f;
    w(k) = x;
}

// Diagonalizes the bidiagonal matrix, deflating one singular value at a time from the bottom.
int diagonalize(int m,
                int n,
                double norm,
                ColMajor<double> u,
                Vec1<double> w,
                ColMajor<double> v,
                Vec1<double> e,
                Vec1<unsigned char> failed,
                int maxSweeps) {
    const double tol = kNegligible * norm;
    int notConverged = 0;
    for (int k = n; k >= 1; --k) {
        failed(k) = 0;
        for (int sweeps = 0;; ++sweeps) {
            // Find the top l of the unreduced block ending at k: either e(l) is negligible
            // (the block splits above l; e(1) = 0 always stops the search) or w(l-1) is,
            // and then e(l) is cancelled first.
            int l = k;
            bool cancel = false;
            for (; l >= 1; --l) {
                if (std::fabs(e(l)) <= tol) break;
                if (std::fabs(w(l - 1)) <= tol) {
                    cancel = true;
                    break;
                }
            }
            if (cancel) cancelSuperdiagonal(m, l, k, tol, u, w, e);
            if (l == k) {
                if (w(k) < 0.0) {
                    w(k) = -w(k);
                    for (int j = 1; j <= n; ++j) v(j, k) = -v(j, k);
                }
                break;
            }
            if (sweeps == maxSweeps) {
                failed(k) = 1;
                ++notConverged;
                break;
            }
            qrSweep(m, n, l, k, u, w, v, e);
        }
    }
    return notConverged;
}

}  // namespace

int singularValueDecomposition(int m,
                               int n,
                               ColMajor<double> a,
                               Vec1<double> w,
                               ColMajor<double> v,
                               Vec1<double> e,
                               Vec1<unsigned char> failed,
                               int maxSweeps) {
    assert(m >= n && n >= 0);
    if (n == 0) return 0;
    const double norm = bidiagonalize(m, n, a, w, e);
    accumulateRight(n, a, v, e);
    accumulateLeft(m, n, a, w);
    // The shift of a QR sweep squares bidiagonal entries, which would overflow or underflow
    // for a very large or very small matrix. The sweeps work on the bidiagonal matrix scaled
    // by a power of two near 1 / norm instead: the scaling is exact, the rotations do not
    // depend on it, and the singular values are scaled back at the end.
    const int exponent = (norm > 0.0 && std::isfinite(norm)) ? std::ilogb(norm) : 0;
    for (int k = 1; k <= n; ++k) {
        w(k) = std::scalbn(w(k), -exponent);
        e(k) = std::scalbn(e(k), -exponent);
    }
    const int notConverged =
        diagonalize(m, n, std::scalbn(norm, -exponent), a, w, v, e, failed, maxSweeps);
    for (int k = 1; k <= n; ++k) w(k) = std::scalbn(w(k), exponent);
    return notConverged;
}

}  // namespace varno
