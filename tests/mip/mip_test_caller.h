#ifndef VARNO_TESTS_MIP_MIP_TEST_CALLER_H
#define VARNO_TESTS_MIP_MIP_TEST_CALLER_H

#include <functional>
#include <string>
#include <vector>

#include "framework/OptMethodCaller.h"
#include "problem/OptOptimizationProblemImpl.h"

// One design as the test functions see it: every variable as a double (an integer as its
// value, a string as its index in the sorted list).
using MipDesign = std::vector<double>;
// Objective and constraint responses of a design: the first entry is the objective.
using MipResponses = std::vector<double>;
using MipFunction = std::function<MipResponses(const MipDesign&)>;

// A caller that reads each design of a batch in the variables' own units, evaluates a test
// function and counts what it was asked.
class MipTestCaller : public OptMethodCaller {
   public:
    MipTestCaller(OptOptimizationProblemImpl* problem, MipFunction function)
        : problem_(problem), function_(std::move(function)) {}

    int evaluate(OptMethodBatch* batch) override {
        ++batches;
        const int n = problem_->getNumberOfVariables();
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            MipDesign x(n);
            for (int i = 0; i < n; ++i) x[i] = readValue(batch, i, d);
            const MipResponses r = function_(x);
            for (size_t k = 0; k < r.size(); ++k) *batch->responseValue(int(k), d) = r[k];
            ++evaluations;
            designs.push_back(x);
            if (stopAfter > 0 && evaluations >= stopAfter) return 1;
        }
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    double readValue(OptMethodBatch* batch, int i, int d) const {
        OptMethodVarImpl* v = problem_->getVariable(i);
        switch (v->getKind()) {
            case VariableKind::Integer:
                return *batch->intValue(i, d);
            case VariableKind::String: {
                auto* sv = dynamic_cast<OptMethodVarStringImpl*>(v);
                const char* s = batch->stringValue(i, d);
                for (int k = 0; k < sv->getCount(); ++k) {
                    if (sv->getValues()[k] == s) return k;
                }
                return -1;
            }
            case VariableKind::Real:
                break;
        }
        return *batch->doubleValue(i, d);
    }

    int batches = 0;
    int evaluations = 0;
    int stopAfter = 0;  // ask to stop once this many designs were evaluated (0: never)
    std::vector<MipDesign> designs;

   private:
    OptOptimizationProblemImpl* problem_;
    MipFunction function_;
};

#endif
