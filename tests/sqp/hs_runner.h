#ifndef VARNO_TESTS_SQP_HS_RUNNER_H
#define VARNO_TESTS_SQP_HS_RUNNER_H

// Solves a problem of the test set with the NLPQL method through the library's public
// interface. An equality g(x) = 0 is posed either as two constraints on one response value
// each, at least 0 and at most 0, or as one equality constraint. `responses` and the
// constraint setup in `solve` are the only places that decide how an equality is posed.

#include <cmath>
#include <vector>

#include "framework/OptMethodCaller.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblem.h"
#include "tests/sqp/hock_schittkowski.h"

namespace hs {

enum class EqualityPosing {
    kPaired,  // a low and a high constraint on two copies of the response
    kEqual,   // one equality constraint
};

// The responses of a design: objective, then one value per library constraint.
inline void responses(const Problem& p,
                      EqualityPosing posing,
                      const double* x,
                      std::vector<double>& out) {
    std::vector<double> g(p.m > 0 ? p.m : 1);
    if (p.m > 0) p.g(x, g.data());
    out.clear();
    out.push_back(p.f(x));
    for (int j = 0; j < p.m; ++j) {
        out.push_back(g[j]);
        if (j < p.me && posing == EqualityPosing::kPaired) out.push_back(g[j]);
    }
}

class Caller : public OptMethodCaller {
   public:
    Caller(const Problem& p, EqualityPosing posing) : p_(p), posing_(posing) {}
    int evaluate(OptMethodBatch* batch) override {
        ++batches;
        std::vector<double> x(p_.n);
        std::vector<double> r;
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            for (int i = 0; i < p_.n; ++i) x[i] = *batch->doubleValue(i, d);
            responses(p_, posing_, x.data(), r);
            for (size_t k = 0; k < r.size(); ++k) *batch->responseValue(int(k), d) = r[k];
            ++evaluations;
        }
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }
    int evaluations = 0;
    int batches = 0;  // calls of evaluate

   private:
    const Problem& p_;
    EqualityPosing posing_;
};

struct Outcome {
    int status = -1;
    int evaluations = 0;
    int batches = 0;
    int iterations = 0;
    std::vector<double> x;
    double objective = 0.0;
    double violation = 0.0;
};

inline Outcome solve(const Problem& p,
                     int gradientMethod = 0,
                     int parallel = 1,
                     int iterations = 100,
                     double accuracy = 1e-8,
                     EqualityPosing posing = EqualityPosing::kPaired) {
    const bool paired = posing == EqualityPosing::kPaired;
    const int constraints = p.m + (paired ? p.me : 0);
    OptOptimizationProblem* problem = createOptimizationProblem(p.n, constraints);
    for (int i = 0; i < p.n; ++i)
        problem->setVariable(i, createOptMethodVarDoubleLowHigh(p.low[i], p.high[i], p.start[i]));
    int k = 0;
    for (int j = 0; j < p.m; ++j) {
        if (j < p.me && !paired) {
            problem->setConstraint(k++, createOptMethodEqualConstraint(0.0));
            continue;
        }
        problem->setConstraint(k++, createOptMethodLowConstraint(0.0));
        if (j < p.me) problem->setConstraint(k++, createOptMethodHighConstraint(0.0));
    }
    Caller caller(p, posing);
    OptMethodNLPQL* method = createOptMethodNLPQL(&caller, problem);
    method->setGradientMethod(gradientMethod);
    method->setNumberOfParallelCalculations(parallel);
    method->setMaximumNumberOfIterations(iterations);
    method->setAccuracy(accuracy);
    Outcome out;
    out.status = method->run();
    out.evaluations = method->getNumberOfEvaluations();
    out.batches = caller.batches;
    out.iterations = method->getNumberOfIterations();
    OptMethodBatch* result = method->getResult();
    if (result != nullptr) {
        for (int i = 0; i < p.n; ++i) out.x.push_back(*result->doubleValue(i, 0));
        out.objective = p.f(out.x.data());
        out.violation = violation(p, out.x.data());
    }
    delete method;
    delete problem;
    return out;
}

}  // namespace hs

#endif
