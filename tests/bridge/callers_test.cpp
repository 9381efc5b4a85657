// The bridge's evaluation callers on their own, on a batch of the test's making: which
// responses a design gets and what the final evaluation writes. Built from the bridge's
// sources, with the stand-in kernel behind the record.

#include <gtest/gtest.h>

#include <vector>

#include "bridge/BridgeState.h"
#include "bridge/host_callers.h"
#include "host_call.h"
#include "stand_in_kernel.h"

namespace {

using standin::Arguments;
using standin::Kernel;

// A batch of real variables, kept in plain vectors.
class TableBatch : public OptMethodBatch {
   public:
    // The members take their values in declaration order, so n, r and d are set before the vectors
    // that are sized from them. The fills, -99.0 and 7, differ from every response and status the
    // tests expect, so a slot the caller leaves unwritten fails the comparison.
    TableBatch(int variables, int responses, int designs)
        : n(variables),
          r(responses),
          d(designs),
          values(n * d, 0.0),
          responses(r * d, -99.0),
          statuses(r * d, 7) {}
    int getNumberOfDesigns() override { return d; }
    int* intValue(const int&, const int&) override { return nullptr; }
    // The values of one design lie together, n apart from the next design: with n = 2, variable 1
    // of design 1 is values[1 + 2 * 1] = values[3]. A list assigned to values must keep this order
    // and hold n * d numbers.
    double* doubleValue(const int& v, const int& k) override { return &values[v + n * k]; }
    char* stringValue(const int&, const int&) override { return nullptr; }
    double* responseValue(const int& i, const int& k) override { return &responses[i + r * k]; }
    char* responseStatus(const int& i, const int& k) override { return &statuses[i + r * k]; }
    // The second pair of accessors leads to the same slots as the first, so a write through either
    // is seen by responsesOf and statusesOf.
    double* responseValue2(const int& i, const int& k) override { return responseValue(i, k); }
    char* responseStatus2(const int& i, const int& k) override { return responseStatus(i, k); }

    std::vector<double> responsesOf(int k) const {
        return {responses.begin() + r * k, responses.begin() + r * (k + 1)};
    }
    std::vector<char> statusesOf(int k) const {
        return {statuses.begin() + r * k, statuses.begin() + r * (k + 1)};
    }

    // Must stay declared ahead of the vectors, whose initialisers read them.
    int n, r, d;
    std::vector<double> values;
    std::vector<double> responses;
    std::vector<char> statuses;
};

// The record the argument checks would have filled for this call.
void fillState(BridgeState& state, Kernel& kernel, HostCall& call, int responses) {
    // Both procedures go through one kernel, so its call list shows objective and constraint calls
    // in their true order.
    state.objectiveKernel = kernel.table();
    state.constraintKernel = kernel.table();
    state.objectiveProc = call.args[2];
    state.constraintProc = call.args[4];
    // The first two work cells take the sizes of the point and of the constraint values; the kinds
    // already stand from cell 3 on, put there by HostCall. For threeValues() the vector becomes
    // {2, 3, -1, 0, 1, 0}.
    call.integers(12)[0] = static_cast<std::int64_t>(call.floats(10).size());
    call.integers(12)[1] = static_cast<std::int64_t>(call.floats(11).size());
    // The record borrows the storage of the call's arrays, here and below. Those vectors must not
    // be resized while a caller uses the record, and each test fills it anew for its own kernel.
    state.workVector = call.integers(12).data();
    state.pointRtable = call.args[10];
    state.point = call.floats(10).data();
    state.constraintRtable = call.args[11];
    state.constraintValues = call.floats(11).data();
    state.resultPoint = call.floats(18).data();
    state.resultConstraints = call.floats(19).data();
    state.resultObjective = call.floats(20).data();
    state.numberOfResponses = responses;
}

// Two equalities around one inequality, so a negation put in the wrong place shows. The objective
// weighs the two variables differently: design (0, -1) gives -1, while swapped variables would
// give -10.
HostProblem threeValues() {
    HostProblem p;
    p.kinds = {0, 1, 0};
    p.objective = [](const Arguments& a) { return 10.0 * a[0][0] + a[0][1]; };
    p.constraints = [](const Arguments& a) {
        a[1][0] = 0.5 * a[0][0];
        a[1][1] = -2.0 * a[0][1];
        a[1][2] = 3.0;
        return 0.0;
    };
    return p;
}

// Each equality value is followed by its negation; every status is valid. The four callers
// differ only in their record and in the kernel evaluation they use.
TEST(BridgeCallers, EqualityValuesAreFollowedByTheirNegation) {
    Test1 test1;
    Test1_evalhf test1hf;
    Test2 test2;
    Test2_evalhf test2hf;
    struct Case {
        varno::HostCaller* caller;
        BridgeState& (*state)();
        bool hardwareFloat;
    };
    const Case cases[] = {{&test1, oneExperimentState, false},
                          {&test1hf, oneExperimentState, true},
                          {&test2, egoState, false},
                          {&test2hf, egoState, true}};
    for (const Case& c : cases) {
        Kernel kernel;
        HostCall call(kernel, threeValues());
        // Six responses: the objective, three constraint values and one negation for each of the
        // two equalities.
        fillState(c.state(), kernel, call, 6);
        TableBatch batch(2, 6, 2);
        batch.values = {1.0, 1.0, 0.0, -1.0};  // designs (1, 1) and (0, -1)
        ASSERT_EQ(c.caller->evaluate(&batch), 0);

        // The objective is 10 * 1 + 1 = 11. The values 0.5, -2 and 3 have kinds 0, 1 and 0, so 0.5
        // and 3 bring their negations and -2 stands alone.
        EXPECT_EQ(batch.responsesOf(0), (std::vector<double>{11.0, 0.5, -0.5, -2.0, 3.0, -3.0}));
        // Zero compares equal to negative zero, so this line does not test the sign of the negated
        // 0.0.
        EXPECT_EQ(batch.responsesOf(1), (std::vector<double>{-1.0, 0.0, -0.0, 2.0, 3.0, -3.0}));
        EXPECT_EQ(batch.statusesOf(0), std::vector<char>(6, 0));
        // Two designs at two procedure calls each.
        ASSERT_EQ(kernel.calls.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(kernel.calls[k].label, k % 2 == 0 ? "objective" : "constraints");
            EXPECT_EQ(kernel.calls[k].hardwareFloat, c.hardwareFloat);
        }
        // Only the final evaluation writes the results.
        EXPECT_EQ(call.floats(20)[0], -12345.0);
        EXPECT_EQ(c.caller->evaluateGradients(&batch), 1);
    }
}

TEST(BridgeCallers, FinalEvaluationWritesTheResults) {
    Test1 caller;
    Kernel kernel;
    HostCall call(kernel, threeValues());
    fillState(oneExperimentState(), kernel, call, 6);
    TableBatch batch(2, 6, 1);
    // These numbers and all results computed from them are exact in binary, which lets the checks
    // below compare without a tolerance.
    batch.values = {2.0, 0.25};
    caller.evaluateDesign(&batch, 0, true);
    EXPECT_EQ(call.floats(20)[0], 20.25);
    EXPECT_EQ(call.floats(18), (std::vector<double>{2.0, 0.25}));
    // The result array gets the three values as the procedure wrote them, without the negations
    // that the six batch responses hold.
    EXPECT_EQ(call.floats(19), (std::vector<double>{1.0, -0.5, 3.0}));
}

TEST(BridgeCallers, NoConstraintValuesOrNoDesignsCallLess) {
    Test2_evalhf caller;
    Kernel kernel;
    HostProblem problem;
    // The return type is spelled out because the body has no return statement to deduce double
    // from.
    problem.constraints = [&kernel](const Arguments&) -> double {
        kernel.raise("constraint procedure called");
    };
    // The problem has no kinds, so there are no constraint values and the objective is the only
    // response.
    HostCall call(kernel, problem);
    fillState(egoState(), kernel, call, 1);

    TableBatch empty(2, 1, 0);
    EXPECT_EQ(caller.evaluate(&empty), 0);
    EXPECT_TRUE(kernel.calls.empty());

    TableBatch one(2, 1, 1);
    one.values = {0.5, -0.5};
    // Run under kernel.call so that a raise from the constraint procedure comes back as an outcome
    // the test can report. The lambda captures nothing, as a plain function pointer must, so the
    // batch travels as the argument and a new caller is made inside; it works from the record
    // filled above.
    const Kernel::Outcome outcome = kernel.call(
        [](void*, void* batch) -> void* {
            Test2_evalhf c;
            c.evaluate(static_cast<OptMethodBatch*>(batch));
            return nullptr;
        },
        &one);
    EXPECT_FALSE(outcome.raised) << outcome.error;
    // The default objective is the sum of squares: 0.25 + 0.25 = 0.5.
    EXPECT_EQ(one.responsesOf(0), (std::vector<double>{0.5}));
    EXPECT_EQ(kernel.calls.size(), 1u);
}

}  // namespace
