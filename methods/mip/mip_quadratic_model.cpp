// The quadratic model of the objective in the non-relaxable discrete variables: gradient and
// diagonal from three-point stencils along each variable, mixed entries from four-point
// stencils of pairs, and its minimiser within the variables' ranges from the quadratic-
// programming solver.
#include "methods/mip/mip_quadratic_model.h"

#include <new>
#include <vector>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_qp_solver.h"

namespace varno::mip {

namespace {
// Error of an allocation of the model's arrays.
constexpr int kErrorModelMemory = 4111;
}  // namespace

// Returns a code instead of letting bad_alloc escape. The zero fill matters to solve(): with
// mixedDerivatives off, the off-diagonal entries are not written afterwards and must read as zero.
int QuadraticModel::allocate(int k) {
    try {
        gradient_.assign(k, 0.0);
        hessian_.assign(static_cast<size_t>(k) * k, 0.0);
        step_.assign(k, 0.0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

// Works on a copy of the leading modelSize values, so the best point stays the centre of each
// later stencil. Any nonzero return means that nothing may be solved; diagonal() and mixed() react
// to it differently.
int QuadraticModel::setUpStencil(SqpBasedMip& s, int i, double xi, int j, double xj) {
    std::vector<double> held;
    if (!s.copyPointHead(held, s.modelSize)) return 1;
    held[i] = xi;
    if (j >= 0) held[j] = xj;
    return s.setUpRelaxed(held.data(), s.point.data() + s.modelSize, false);
}

// Re-entered once per stencil point: each call poses one subproblem and leaves,
// afterStencilPoint() stores its objective and brings the search back here. The member counters
// carry the progress between calls, and a stencil_ other than kDiagonal marks the first call of a
// fit.
int QuadraticModel::diagonal(SqpBasedMip& s) {
    const int k = s.modelSize;
    if (stencil_ != StencilKind::kDiagonal) {
        if (k == 0) {
            s.state_ = SearchState::kNeighbourhood;
            return 0;
        }
        if (allocate(k) != 0) return kErrorModelMemory;
        stencil_ = StencilKind::kDiagonal;
        first_ = 0;
        second_ = 1;
        point_ = 0;
        // Every stencil is centred on the best point, whose objective is known.
        values_[0] = s.bestObjective;
    }
    // Both neighbours of variable first_ are solved, so its differences can be formed before
    // moving on.
    if (point_ == 2) {
        const int i = first_;
        const double x0 = coordinates_[0], x1 = coordinates_[1], x2 = coordinates_[2];
        const double f0 = values_[0], f1 = values_[1], f2 = values_[2];
        double gradient = 0.0, curvature = 0.0;
        switch (form_) {
            case StencilForm::kCentral:
                // The gradient is the slope between the two neighbours, the curvature the change
                // of slope across the centre. For f = x * x at 2, 3, 4 the values are f1 = 4, f0 =
                // 9, f2 = 16, giving gradient 12 / 2 = 6 and curvature (7 - 5) / 1 = 2.
                gradient = (f2 - f1) / (x2 - x1);
                curvature = ((f2 - f0) / (x2 - x0) - (f0 - f1) / (x0 - x1)) / (x0 - x1);
                break;
            case StencilForm::kForward:
                // One-sided: the gradient is the slope to the adjacent value x1, and the curvature
                // compares it with the slope from x1 to x2. The backward form mirrors this with x2
                // as the adjacent value.
                gradient = (f1 - f0) / (x1 - x0);
                curvature = ((f2 - f1) / (x2 - x1) - (f1 - f0) / (x1 - x0)) / (x1 - x0);
                break;
            case StencilForm::kBackward:
            default:
                gradient = (f0 - f2) / (x0 - x2);
                curvature = ((f0 - f2) / (x0 - x2) - (f2 - f1) / (x2 - x1)) / (x0 - x2);
                break;
        }
        gradient_[i] = gradient;
        hessian_[static_cast<size_t>(i) * k + i] = curvature;
        ++first_;
        point_ = 0;
    }
    if (first_ >= k) {
        stencil_ = StencilKind::kNone;
        s.state_ = SearchState::kModelMixed;
        return 0;
    }
    const int i = first_;
    if (point_ == 0) {
        // Forward at the first value, backward at the last (farther point first), central
        // in between.
        const double x0 = s.point[i];
        // The coordinates are chosen only before the first solve of a variable and kept in the
        // object, so that both solves and the final differences use the same three points.
        coordinates_[0] = x0;
        if (s.atFirstValue(i, x0)) {
            form_ = StencilForm::kForward;
            coordinates_[1] = s.nextUpper(i, x0);
            coordinates_[2] = s.nextUpper(i, coordinates_[1]);
        } else if (s.atLastValue(i, x0)) {
            form_ = StencilForm::kBackward;
            coordinates_[2] = s.nextLower(i, x0);
            coordinates_[1] = s.nextLower(i, coordinates_[2]);
        } else {
            form_ = StencilForm::kCentral;
            coordinates_[1] = s.nextLower(i, x0);
            coordinates_[2] = s.nextUpper(i, x0);
        }
    }
    // Index 0 is the centre, hence the offset of one. A set-up failure here is not an error: the
    // fit is given up and the neighbourhood search takes over, whereas mixed() reports an error
    // code.
    if (setUpStencil(s, i, coordinates_[point_ + 1], -1, 0.0) != 0) {
        stencil_ = StencilKind::kNone;
        s.state_ = SearchState::kNeighbourhood;
        return 0;
    }
    s.state_ = SearchState::kModelDiagonalSolve;
    return 0;
}

// Visits the pairs i < j one solve per call, like diagonal(). For k = 3 the order is (0,1), (0,2),
// (1,2). It relies on values_[0] still holding the best objective that diagonal() stored.
int QuadraticModel::mixed(SqpBasedMip& s) {
    const int k = s.modelSize;
    if (!s.settings.mixedDerivatives) {
        s.state_ = SearchState::kModelStep;
        return 0;
    }
    if (stencil_ != StencilKind::kMixed) {
        stencil_ = StencilKind::kMixed;
        first_ = 0;
        second_ = 1;
        point_ = 0;
    }
    if (point_ == 3) {
        const int i = first_, j = second_;
        const double hi = coordinates_[1] - s.point[i];
        const double hj = coordinates_[2] - s.point[j];
        const double f0 = values_[0], f1 = values_[1], f2 = values_[2], f3 = values_[3];
        // f1 has only i moved, f2 only j, f3 both. The steps are signed, so moving downward needs
        // no special case: for f = xi * xj at (1,1) with hi = 1 and hj = -1 the values 1, 2, 0, 0
        // give ((0 - 0) - (2 - 1)) / -1 = 1.
        const double entry = ((f3 - f2) / hi - (f1 - f0) / hi) / hj;
        hessian_[static_cast<size_t>(i) * k + j] = entry;
        hessian_[static_cast<size_t>(j) * k + i] = entry;
        point_ = 0;
        if (++second_ >= k) {
            ++first_;
            second_ = first_ + 1;
        }
    }
    // Reached after the last pair, and also at once when k = 1, where second_ starts at 1 and
    // there is no pair.
    if (second_ >= k) {
        stencil_ = StencilKind::kNone;
        s.state_ = SearchState::kModelStep;
        return 0;
    }
    const int i = first_, j = second_;
    // Here the slots belong to variables, not to stencil points: [1] is the moved value of i and
    // [2] that of j.
    if (point_ == 0) {
        // Step toward the next upper value, or the next lower one at the last value.
        coordinates_[1] =
            s.atLastValue(i, s.point[i]) ? s.nextLower(i, s.point[i]) : s.nextUpper(i, s.point[i]);
        coordinates_[2] =
            s.atLastValue(j, s.point[j]) ? s.nextLower(j, s.point[j]) : s.nextUpper(j, s.point[j]);
    }
    int code = 0;
    // The order of the three solves must match the meaning of f1, f2 and f3 above, because values_
    // is filled in solving order.
    switch (point_) {
        case 0:
            code = setUpStencil(s, i, coordinates_[1], -1, 0.0);
            break;
        case 1:
            code = setUpStencil(s, j, coordinates_[2], -1, 0.0);
            break;
        default:
            code = setUpStencil(s, i, coordinates_[1], j, coordinates_[2]);
            break;
    }
    if (code != 0) return kErrorMixedStencil;
    s.state_ = SearchState::kModelMixedSolve;
    return 0;
}

// The fallback state is set first, so that each early return below leads to the neighbourhood
// search without an error.
void QuadraticModel::stepSetUp(SqpBasedMip& s) {
    stencil_ = StencilKind::kNone;
    s.state_ = SearchState::kNeighbourhood;
    if (s.solveQuadraticModel() != 0) return;
    std::vector<double> held;
    if (!s.copyPointHead(held, s.modelSize)) return;
    bool changed = false;
    for (int i = 0; i < s.modelSize; ++i) {
        // A step too short to reach another value snaps back: on integer values, 3 plus a step of
        // 0.4 is 3 again. If that holds for all variables the step offers no new setting of them,
        // and no subproblem is posed.
        held[i] = s.snap(i, s.point[i] + step_[i], kSnapNearest);
        if (held[i] != s.point[i]) changed = true;
    }
    if (!changed) return;
    if (s.setUpRelaxed(held.data(), s.point.data() + s.modelSize, true) != 0) return;
    // afterStep() may round this solution, and the rounding phase could still be in candidate mode
    // from an earlier failure; it would then use an old candidate instead of the new relaxed
    // values.
    s.rounding.startNearest();
    s.state_ = SearchState::kModelStepSolve;
}

// Builds the problem in local arrays with leading dimension k + 1 and two range constraints per
// variable. On any failure step_ keeps its former contents, so callers must check the return
// value.
int QuadraticModel::solve(const SqpBasedMip& s) {
    const int k = s.modelSize;
    const int n1 = k + 1;
    const int rows = 2 * k;
    std::vector<double> c, a, b, g, work, x;
    try {
        c.assign(rows, 0.0);
        a.assign(static_cast<size_t>(n1) * rows, 0.0);
        b.assign(static_cast<size_t>(n1) * n1, 0.0);
        g.assign(n1, 0.0);
        work.assign(static_cast<size_t>(qpWorkLength(k, rows)), 0.0);
        x.assign(n1, 0.0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            b[static_cast<size_t>(j) * n1 + i] = hessian_[static_cast<size_t>(i) * k + j];
        }
        // The sign is turned because the solver subtracts its linear term, while the model adds
        // gradient.d.
        g[i] = -gradient_[i];
        // Row 2i: -d_i >= -(upper_i - x_i); row 2i + 1: d_i >= -(x_i - lower_i).
        a[static_cast<size_t>(2 * i) * n1 + i] = -1.0;
        // With the point at 3 and the range 0 to 10, the two constants are 7 and 3, which bounds
        // the step by -3 <= d <= 7.
        c[2 * i] = s.upper[i] - s.point[i];
        a[static_cast<size_t>(2 * i + 1) * n1 + i] = 1.0;
        c[2 * i + 1] = s.point[i] - s.lower[i];
    }
    int status = 0;
    solveQp(k, rows, 0, c.data(), a.data(), b.data(), g.data(), work.data(), status, x.data());
    if (status != kQpSolved) return 1;
    for (int i = 0; i < k; ++i) step_[i] = x[i];
    return 0;
}

// point_ is raised before the store, so the centre value in values_[0] is not overwritten. One
// unsolved point abandons the whole fit; the neighbourhood state resets the model, so a later fit
// starts from the first variable.
int QuadraticModel::afterStencilPoint(SqpBasedMip& s,
                                      SubproblemOutcome outcome,
                                      SearchState stencil) {
    if (outcome == SubproblemOutcome::kSolved) {
        values_[++point_] = s.subproblem.subproblemObjective;
        s.state_ = stencil;
    } else {
        s.state_ = SearchState::kNeighbourhood;
    }
    return 0;
}

int QuadraticModel::afterStep(SqpBasedMip& s, SubproblemOutcome outcome) {
    if (!s.improved(outcome)) {
        s.state_ = SearchState::kNeighbourhood;
        return 0;
    }
    // Without relaxable variables the solved step already has all discrete variables on their
    // values and can be accepted; otherwise it must be rounded and solved again first.
    if (s.numberOfRelaxable == 0) return acceptAndRefit(s, kAcceptModelStepBase);
    if (s.rounding.setUp(s) != 0) return kErrorModelRounded;
    s.state_ = SearchState::kModelRoundedSolve;
    return 0;
}

// A rounded step that brings no improvement goes straight to the neighbourhood search; the
// rounding candidates are not tried for model steps.
int QuadraticModel::afterRounded(SqpBasedMip& s, SubproblemOutcome outcome) {
    if (!s.improved(outcome)) {
        s.state_ = SearchState::kNeighbourhood;
        return 0;
    }
    return acceptAndRefit(s, kAcceptModelRoundedBase);
}

// An improved point of the model is accepted and the model is fitted anew around it.
int QuadraticModel::acceptAndRefit(SqpBasedMip& s, int errorBase) {
    const int code = s.acceptAndContinue(errorBase, SearchState::kModelDiagonal);
    reset();
    return code;
}

}  // namespace varno::mip
