// How the mixed-integer solver reads a problem of the library and the responses of a batch.
#include <cmath>
#include <cstring>
#include <new>

#include "framework/OptMethodBatch.h"
#include "methods/mip/SqpBasedMip.h"
#include "problem/OptOptimizationProblemImpl.h"

using namespace varno;

namespace {

// Index of the variable's current string in its sorted list, -1 when it is not there.
int stringStartIndex(const OptMethodVarStringImpl* v) {
    const char* s = v->getStart();
    // A missing string gives the same -1 as an unknown one. It becomes the variable's start, which
    // prepare then refuses as a list start, so no separate error is needed here.
    if (s == nullptr) return -1;
    for (int k = 0; k < v->getCount(); ++k) {
        if (std::strcmp(v->getValues()[k], s) == 0) return k;
    }
    return -1;
}

// Translates one library variable. The kind it reports must agree with its concrete class, since
// the casts below depend on it.
MipVariable describe(OptMethodVarImpl* variable) {
    MipVariable v;
    switch (variable->getKind()) {
        case kVariableKindInteger: {
            auto* iv = dynamic_cast<OptMethodVarIntImpl*>(variable);
            v.kind = MipVariableClass::kGrid;
            v.relaxable = iv->isRelaxable();
            v.lower = iv->getLow();
            v.upper = iv->getHigh();
            v.start = iv->getStart();
            v.step = 1.0;
            // This flag keeps a relaxable integer in the neighbour scans, which otherwise may
            // leave relaxable positions out. Only a non-relaxable integer is truncated on output.
            v.wholeNumbers = true;
            v.truncateOnOutput = !v.relaxable;
            break;
        }
        case kVariableKindString: {
            auto* sv = dynamic_cast<OptMethodVarStringImpl*>(variable);
            v.kind = MipVariableClass::kString;
            v.lower = 0.0;
            // The solver works with indices instead of text: three strings give the values 0, 1, 2
            // and an upper bound of 2.
            v.upper = sv->getCount() - 1;
            v.start = stringStartIndex(sv);
            for (int k = 0; k < sv->getCount(); ++k) v.values.push_back(k);
            v.truncateOnOutput = true;
            break;
        }
        case kVariableKindReal:
        // Shares the branch for reals, so a kind not listed above is read as a real variable.
        default: {
            auto* dv = dynamic_cast<OptMethodVarDoubleImpl*>(variable);
            v.start = dv->getStart();
            if (dv->getDoubleKind() == kDoubleKindList) {
                auto* lv = dynamic_cast<OptMethodVarDoubleListImpl*>(variable);
                v.kind = MipVariableClass::kList;
                v.relaxable = lv->isRelaxable();
                v.values.assign(lv->getValues(), lv->getValues() + lv->getCount());
                // front and back are undefined on an empty vector, so an empty list keeps the
                // default bounds of 0.
                if (!v.values.empty()) {
                    v.lower = v.values.front();
                    v.upper = v.values.back();
                }
            } else if (dv->getDoubleKind() == kDoubleKindStepped) {
                auto* sv = dynamic_cast<OptMethodVarDoubleSteppedImpl*>(variable);
                // wholeNumbers stays false here even for a step of 1, so a relaxable stepped real
                // can be left out of the neighbour scans where an integer is not.
                v.kind = MipVariableClass::kGrid;
                v.relaxable = sv->isRelaxable();
                v.lower = sv->getLow();
                v.upper = sv->getHigh();
                v.step = sv->getStep();
            } else {
                auto* bv = dynamic_cast<OptMethodVarDoubleLowHighImpl*>(variable);
                v.kind = MipVariableClass::kContinuous;
                v.lower = bv->getLow();
                v.upper = bv->getHigh();
            }
            break;
        }
    }
    return v;
}

}  // namespace

// Builds the model in the problem's own order of variables and constraints, then hands it to the
// overload that takes a model. Running out of memory while building returns 1 before that overload
// is called.
int SqpBasedMip::initialize(const OptOptimizationProblemImpl* problem) {
    MipModel model;
    try {
        const int n = problem->getNumberOfVariables();
        const int m = problem->getNumberOfConstraints();
        for (int i = 0; i < n; ++i) model.variables.push_back(describe(problem->getVariable(i)));
        for (int j = 0; j < m; ++j) {
            const OptMethodConstrImpl* c = problem->getConstraint(j);
            // The sign makes a satisfied inequality non-negative: for an upper limit of 5 and a
            // response of 3, -1 * (3 - 5) = 2.
            model.constraints.push_back(
                {c->getValue(), c->getKind() == kConstraintKindHigh ? -1 : 1, c->isEquality()});
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return initialize(model);
}

int SqpBasedMip::storeResponses(OptMethodBatch* batch) {
    const int m = numberOfConstraints;
    // Outside a numbered request the batch holds a single point.
    const int points = request_ == 0 ? 1 : pending.requestedPoints;
    std::vector<double> responses;
    try {
        responses.resize(m);
        // The buffers only grow, so a smaller request reuses them. Four points with three
        // constraints need 4 objectives and 12 constraint values. An allocation failure returns 1
        // before any response is stored.
        if (static_cast<int>(pending.requestObjectives.size()) < points ||
            static_cast<int>(pending.requestConstraints.size()) < points * m) {
            pending.requestObjectives.resize(points);
            pending.requestConstraints.resize(static_cast<size_t>(points) * m);
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // A response the caller marked failed is taken as not a number, which the subproblems
    // judge like any other value that is not finite.
    auto valueOf = [batch](int response, int d) {
        return *batch->responseStatus(response, d) == 0 ? *batch->responseValue(response, d)
                                                        : std::nan("");
    };
    // Response 0 is the objective and constraint j is response j + 1. The scratch array is
    // refilled for each point and ends with this call, so storeResponse must not keep its pointer.
    for (int d = 0; d < points; ++d) {
        for (int j = 0; j < m; ++j) responses[j] = valueOf(j + 1, d);
        storeResponse(d, valueOf(0, d), responses.data());
    }
    return 0;
}
