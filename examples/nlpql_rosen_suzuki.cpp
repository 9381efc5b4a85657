// The Rosen-Suzuki problem solved with the NLPQL method: a quadratic objective of four
// variables under three quadratic constraints,
//
//   minimise  x1^2 + x2^2 + 2 x3^2 + x4^2 - 5 x1 - 5 x2 - 21 x3 + 7 x4
//   subject to  x1^2 + x2^2 + x3^2 + x4^2 + x1 - x2 + x3 - x4 <= 8
//               x1^2 + 2 x2^2 + x3^2 + 2 x4^2 - x1 - x4       <= 10
//               2 x1^2 + x2^2 + x3^2 + 2 x1 - x2 - x4          <= 5
//
// with the solution x = (0, 1, 2, -1) and the objective -44. Each variable lies in [-10, 10]
// and starts at 0; derivatives come from central differences. The method's log, with the
// solver's report at its end, goes to standard output.
#include <cmath>
#include <cstdio>
#include <memory>

#include "framework/OptMethodCaller.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblem.h"

namespace {

constexpr int kVariables = 4;
constexpr int kConstraints = 3;
constexpr int kCentralDifferences = 1;
constexpr int kConverged = 52;

class RosenSuzuki : public OptMethodCaller {
   public:
    int evaluate(OptMethodBatch* batch) override {
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            double x[kVariables];
            for (int i = 0; i < kVariables; ++i) x[i] = *batch->doubleValue(i, d);
            *batch->responseValue(0, d) = x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] +
                                          x[3] * x[3] - 5 * x[0] - 5 * x[1] - 21 * x[2] + 7 * x[3];
            *batch->responseValue(1, d) =
                x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[0] - x[1] + x[2] - x[3];
            *batch->responseValue(2, d) =
                x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] + 2 * x[3] * x[3] - x[0] - x[3];
            *batch->responseValue(3, d) =
                2 * x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + 2 * x[0] - x[1] - x[3];
        }
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }  // none: use differences
};

}  // namespace

int main() {
    std::unique_ptr<OptOptimizationProblem> problem(
        createOptimizationProblem(kVariables, kConstraints));
    for (int i = 0; i < kVariables; ++i)
        problem->setVariable(i, createOptMethodVarDoubleLowHigh(-10.0, 10.0, 0.0));
    const double limits[kConstraints] = {8.0, 10.0, 5.0};
    for (int j = 0; j < kConstraints; ++j)
        problem->setConstraint(j, createOptMethodHighConstraint(limits[j]));

    RosenSuzuki caller;
    std::unique_ptr<OptMethodNLPQL> method(createOptMethodNLPQL(&caller, problem.get()));
    method->setGradientMethod(kCentralDifferences);
    method->setMaximumNumberOfIterations(50);
    method->setAccuracy(1e-10);
    method->setLogFile(stdout);
    const int status = method->run();

    OptMethodBatch* best = method->getResult();
    std::printf("status %d after %d iterations and %d evaluations\nx =", status,
                method->getNumberOfIterations(), method->getNumberOfEvaluations());
    for (int i = 0; i < kVariables; ++i) std::printf(" %.6f", *best->doubleValue(i, 0));
    std::printf("\n");
    const double expected[kVariables] = {0.0, 1.0, 2.0, -1.0};
    for (int i = 0; i < kVariables; ++i) {
        if (std::fabs(*best->doubleValue(i, 0) - expected[i]) > 1e-4) return 1;
    }
    return status == kConverged ? 0 : 1;
}
