// The quadratic model of the objective in the non-relaxable discrete variables: gradient and
// diagonal from three-point stencils along each variable, mixed entries from four-point
// stencils of pairs, and its minimiser within the variables' ranges from the quadratic-
// programming solver.
#include <new>
#include <vector>

#include "methods/mip/SqpBasedMip.h"
#include "methods/mip/mip_qp_solver.h"
#include "methods/mip/mip_search_states.h"

using namespace varno;
using namespace varno::mip;

namespace {
// Error of an allocation of the model's arrays.
constexpr int kErrorModelMemory = 4111;
}  // namespace

int SqpBasedMip::allocateModel() {
    const int k = modelSize;
    try {
        modelGradient.assign(k, 0.0);
        modelHessian.assign(static_cast<size_t>(k) * k, 0.0);
        modelStep.assign(k, 0.0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

// Poses the stencil subproblem with the non-relaxable positions of `point`, position i (and j
// when j >= 0) replaced by the given coordinates.
int SqpBasedMip::setUpStencil(int i, double xi, int j, double xj) {
    std::vector<double> held;
    if (!copyPointHead(held, modelSize)) return 1;
    held[i] = xi;
    if (j >= 0) held[j] = xj;
    return setUpRelaxed(held.data(), point.data() + modelSize, false);
}

int SqpBasedMip::modelDiagonal() {
    const int k = modelSize;
    if (stencilKind != StencilKind::kDiagonal) {
        if (k == 0) {
            state_ = SearchState::kNeighbourhood;
            return 0;
        }
        if (allocateModel() != 0) return kErrorModelMemory;
        stencilKind = StencilKind::kDiagonal;
        stencilFirst = 0;
        stencilSecond = 1;
        stencilPoint = 0;
        // Every stencil is centred on the best point, whose objective is known.
        stencilValues[0] = bestObjective;
    }
    if (stencilPoint == 2) {
        const int i = stencilFirst;
        const double x0 = stencilCoordinates[0], x1 = stencilCoordinates[1],
                     x2 = stencilCoordinates[2];
        const double f0 = stencilValues[0], f1 = stencilValues[1], f2 = stencilValues[2];
        double gradient = 0.0, curvature = 0.0;
        switch (stencilForm) {
            case StencilForm::kCentral:
                gradient = (f2 - f1) / (x2 - x1);
                curvature = ((f2 - f0) / (x2 - x0) - (f0 - f1) / (x0 - x1)) / (x0 - x1);
                break;
            case StencilForm::kForward:
                gradient = (f1 - f0) / (x1 - x0);
                curvature = ((f2 - f1) / (x2 - x1) - (f1 - f0) / (x1 - x0)) / (x1 - x0);
                break;
            case StencilForm::kBackward:
            default:
                gradient = (f0 - f2) / (x0 - x2);
                curvature = ((f0 - f2) / (x0 - x2) - (f2 - f1) / (x2 - x1)) / (x0 - x2);
                break;
        }
        modelGradient[i] = gradient;
        modelHessian[static_cast<size_t>(i) * k + i] = curvature;
        ++stencilFirst;
        stencilPoint = 0;
    }
    if (stencilFirst >= k) {
        stencilKind = StencilKind::kNone;
        state_ = SearchState::kModelMixed;
        return 0;
    }
    const int i = stencilFirst;
    if (stencilPoint == 0) {
        // Forward at the first value, backward at the last (farther point first), central
        // in between.
        const double x0 = point[i];
        stencilCoordinates[0] = x0;
        if (atFirstValue(i, x0)) {
            stencilForm = StencilForm::kForward;
            stencilCoordinates[1] = nextUpper(i, x0);
            stencilCoordinates[2] = nextUpper(i, stencilCoordinates[1]);
        } else if (atLastValue(i, x0)) {
            stencilForm = StencilForm::kBackward;
            stencilCoordinates[2] = nextLower(i, x0);
            stencilCoordinates[1] = nextLower(i, stencilCoordinates[2]);
        } else {
            stencilForm = StencilForm::kCentral;
            stencilCoordinates[1] = nextLower(i, x0);
            stencilCoordinates[2] = nextUpper(i, x0);
        }
    }
    if (setUpStencil(i, stencilCoordinates[stencilPoint + 1], -1, 0.0) != 0) {
        stencilKind = StencilKind::kNone;
        state_ = SearchState::kNeighbourhood;
        return 0;
    }
    state_ = SearchState::kModelDiagonalSolve;
    return 0;
}

int SqpBasedMip::modelMixed() {
    const int k = modelSize;
    if (!mixedDerivatives) {
        state_ = SearchState::kModelStep;
        return 0;
    }
    if (stencilKind != StencilKind::kMixed) {
        stencilKind = StencilKind::kMixed;
        stencilFirst = 0;
        stencilSecond = 1;
        stencilPoint = 0;
    }
    if (stencilPoint == 3) {
        const int i = stencilFirst, j = stencilSecond;
        const double hi = stencilCoordinates[1] - point[i];
        const double hj = stencilCoordinates[2] - point[j];
        const double f0 = stencilValues[0], f1 = stencilValues[1], f2 = stencilValues[2],
                     f3 = stencilValues[3];
        const double entry = ((f3 - f2) / hi - (f1 - f0) / hi) / hj;
        modelHessian[static_cast<size_t>(i) * k + j] = entry;
        modelHessian[static_cast<size_t>(j) * k + i] = entry;
        stencilPoint = 0;
        if (++stencilSecond >= k) {
            ++stencilFirst;
            stencilSecond = stencilFirst + 1;
        }
    }
    if (stencilSecond >= k) {
        stencilKind = StencilKind::kNone;
        state_ = SearchState::kModelStep;
        return 0;
    }
    const int i = stencilFirst, j = stencilSecond;
    if (stencilPoint == 0) {
        // Step toward the next upper value, or the next lower one at the last value.
        stencilCoordinates[1] =
            atLastValue(i, point[i]) ? nextLower(i, point[i]) : nextUpper(i, point[i]);
        stencilCoordinates[2] =
            atLastValue(j, point[j]) ? nextLower(j, point[j]) : nextUpper(j, point[j]);
    }
    int code = 0;
    switch (stencilPoint) {
        case 0:
            code = setUpStencil(i, stencilCoordinates[1], -1, 0.0);
            break;
        case 1:
            code = setUpStencil(j, stencilCoordinates[2], -1, 0.0);
            break;
        default:
            code = setUpStencil(i, stencilCoordinates[1], j, stencilCoordinates[2]);
            break;
    }
    if (code != 0) return kErrorMixedStencil;
    state_ = SearchState::kModelMixedSolve;
    return 0;
}

void SqpBasedMip::modelStepSetUp() {
    stencilKind = StencilKind::kNone;
    state_ = SearchState::kNeighbourhood;
    if (solveQuadraticModel() != 0) return;
    std::vector<double> held;
    if (!copyPointHead(held, modelSize)) return;
    bool changed = false;
    for (int i = 0; i < modelSize; ++i) {
        held[i] = snap(i, point[i] + modelStep[i], kSnapNearest);
        if (held[i] != point[i]) changed = true;
    }
    if (!changed) return;
    if (setUpRelaxed(held.data(), point.data() + modelSize, true) != 0) return;
    roundingMode = RoundingMode::kNearest;
    state_ = SearchState::kModelStepSolve;
}

// Minimises g.d + 1/2 d.H.d within lower - point <= d <= upper - point.
int SqpBasedMip::solveQuadraticModel() {
    const int k = modelSize;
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
            b[static_cast<size_t>(j) * n1 + i] = modelHessian[static_cast<size_t>(i) * k + j];
        }
        g[i] = -modelGradient[i];
        // Row 2i: -d_i >= -(upper_i - x_i); row 2i + 1: d_i >= -(x_i - lower_i).
        a[static_cast<size_t>(2 * i) * n1 + i] = -1.0;
        c[2 * i] = upper[i] - point[i];
        a[static_cast<size_t>(2 * i + 1) * n1 + i] = 1.0;
        c[2 * i + 1] = point[i] - lower[i];
    }
    int status = 0;
    solveQp(k, rows, 0, c.data(), a.data(), b.data(), g.data(), work.data(), status, x.data());
    if (status != kQpSolved) return 1;
    for (int i = 0; i < k; ++i) modelStep[i] = x[i];
    return 0;
}
