#ifndef VARNO_METHODS_MIP_MIP_QUADRATIC_MODEL_H
#define VARNO_METHODS_MIP_MIP_QUADRATIC_MODEL_H

#include <vector>

#include "methods/mip/mip_search_states.h"

class SqpBasedMip;

namespace varno::mip {

// The quadratic model of the objective in the k non-relaxable discrete variables around the
// best point: gradient and diagonal from three-point stencils along each variable, mixed entries
// from four-point stencils of pairs, and the model's step, the minimiser within the variables'
// ranges, tried as the next point.
class QuadraticModel {
   public:
    // The next diagonal state fits the model anew.
    void reset() { stencil_ = StencilKind::kNone; }
    int diagonal(SqpBasedMip& s);    // kModelDiagonal
    int mixed(SqpBasedMip& s);       // kModelMixed
    void stepSetUp(SqpBasedMip& s);  // kModelStep
    // A stencil point has been solved (or not); `stencil` is the state that goes on with it.
    int afterStencilPoint(SqpBasedMip& s, SubproblemOutcome outcome, SearchState stencil);
    int afterStep(SqpBasedMip& s, SubproblemOutcome outcome);
    int afterRounded(SqpBasedMip& s, SubproblemOutcome outcome);
    // Minimises g.d + 1/2 d.H.d within lower - point <= d <= upper - point into step(); 0 on
    // success.
    int solve(const SqpBasedMip& s);

    const std::vector<double>& gradient() const { return gradient_; }
    const std::vector<double>& hessian() const { return hessian_; }  // k x k, row-major
    const std::vector<double>& step() const { return step_; }

   private:
    int allocate(int k);
    int acceptAndRefit(SqpBasedMip& s, int errorBase);
    // Poses the stencil subproblem with the non-relaxable positions of the best point, position
    // i (and j when j >= 0) replaced by the given coordinates.
    int setUpStencil(SqpBasedMip& s, int i, double xi, int j, double xj);

    std::vector<double> gradient_, hessian_, step_;
    StencilKind stencil_ = StencilKind::kNone;
    StencilForm form_ = StencilForm::kCentral;
    int point_ = 0;   // stencil points solved so far (values_[0] is the best point)
    int first_ = 0;   // the variable of a diagonal stencil, the first of a mixed one
    int second_ = 1;  // the second variable of a mixed stencil
    double values_[4] = {0, 0, 0, 0};
    double coordinates_[4] = {0, 0, 0, 0};
};

}  // namespace varno::mip

#endif
