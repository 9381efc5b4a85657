// Runs of both entry points through the stand-in kernel in both evaluation modes: how designs
// reach the host procedures, where the results land, and that the runs solve small problems.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "bridge_library.h"
#include "host_call.h"
#include "stand_in_kernel.h"

namespace {

using standin::Arguments;
using standin::Kernel;

struct Entry {
    const char* name;
    standin::EntryPoint BridgeLibrary::*point;
};
const Entry kEntries[] = {{"hw_oneExperimentWrap", &BridgeLibrary::oneExperiment},
                          {"hw_EGOWrap", &BridgeLibrary::ego}};

standin::EntryPoint entryPoint(const Entry& entry) { return bridgeLibrary().*entry.point; }

std::string label(const Entry& entry, int mode) {
    return std::string(entry.name) + (mode == 1 ? " hardware-float" : " ordinary");
}

// (x - 1)^2 + (y - 2)^2 subject to x + y <= 2: the optimum is (0.5, 1.5) with objective 0.5.
HostProblem shiftedCircle() {
    HostProblem p;
    p.lower = {-5.0, -5.0};
    p.upper = {5.0, 5.0};
    p.kinds = {1};
    p.objective = [](const Arguments& a) {
        return (a[0][0] - 1.0) * (a[0][0] - 1.0) + (a[0][1] - 2.0) * (a[0][1] - 2.0);
    };
    p.constraints = [](const Arguments& a) {
        a[1][0] = a[0][0] + a[0][1] - 2.0;
        return 0.0;
    };
    return p;
}

// The results of a finished call on shiftedCircle(): the objective and the constraint value
// of the best point in their arrays, the point also in args[14], the objective in the name.
void expectShiftedCircleResults(HostCall& call, const std::string& name) {
    const std::vector<double>& x = call.floats(18);
    EXPECT_EQ(call.floats(20)[0], (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0))
        << name;
    EXPECT_EQ(call.floats(19), (std::vector<double>{x[0] + x[1] - 2.0})) << name;
    EXPECT_EQ(call.floats(14), x) << name;
    ASSERT_NE(call.assigned(), nullptr) << name;
    EXPECT_EQ(call.assigned()->real, call.floats(20)[0]) << name;
}

// Every design costs two procedure calls, objective first, in the mode's evaluation; the
// final evaluation of the best design adds one more pair. With a stopping stepwidth no run
// reaches, each run makes exactly `iterations` batches of the population size.
TEST(BridgeEvaluation, TwoCallsPerDesignObjectiveFirst) {
    constexpr int kIterations = 3;
    for (const Entry& entry : kEntries) {
        for (int mode : {0, 1}) {
            Kernel kernel;
            HostProblem problem = shiftedCircle();
            problem.kinds = {1, 1};
            problem.constraints = [](const Arguments& a) {
                a[1][0] = a[0][0];
                a[1][1] = -a[0][1];
                return 0.0;
            };
            problem.mode = mode;
            problem.maximumNumberOfIterations = kIterations;
            problem.stoppingStepwidth = 1e-300;
            HostCall call(kernel, problem);
            const Kernel::Outcome outcome = call.run(entryPoint(entry));
            ASSERT_FALSE(outcome.raised) << outcome.error;

            const std::size_t designs = kIterations * problem.populationSize + 1;
            ASSERT_EQ(kernel.calls.size(), 2 * designs) << label(entry, mode);
            for (std::size_t c = 0; c < kernel.calls.size(); ++c) {
                EXPECT_EQ(kernel.calls[c].label, c % 2 == 0 ? "objective" : "constraints");
                EXPECT_EQ(kernel.calls[c].hardwareFloat, mode == 1);
            }
        }
    }
}

TEST(BridgeEvaluation, WithoutConstraintValuesTheConstraintProcedureIsNeverCalled) {
    for (const Entry& entry : kEntries) {
        for (int mode : {0, 1}) {
            Kernel kernel;
            HostProblem problem;
            problem.mode = mode;
            problem.maximumNumberOfIterations = 2;
            problem.constraints = [&kernel](const Arguments&) -> double {
                kernel.raise("constraint procedure called");
            };
            HostCall call(kernel, problem);
            const Kernel::Outcome outcome = call.run(entryPoint(entry));
            ASSERT_FALSE(outcome.raised) << outcome.error;
            EXPECT_EQ(kernel.calls.size(), 2u * problem.populationSize + 1);
            EXPECT_EQ(call.assigned()->real, call.floats(20)[0]);
        }
    }
}

// After a run the best point, its objective and its constraint values are in every array the
// host gave for them, the name holds the objective, and the values belong to that point.
TEST(BridgeEvaluation, ResultsLandInTheArraysAndTheName) {
    for (const Entry& entry : kEntries) {
        for (int mode : {0, 1}) {
            Kernel kernel;
            HostProblem problem = shiftedCircle();
            problem.kinds = {1, 0};
            problem.constraints = [](const Arguments& a) {
                a[1][0] = a[0][0] + a[0][1] - 2.0;
                a[1][1] = a[0][0] - 2.0 * a[0][1];
                return 0.0;
            };
            problem.mode = mode;
            HostCall call(kernel, problem);
            const Kernel::Outcome outcome = call.run(entryPoint(entry));
            ASSERT_FALSE(outcome.raised) << outcome.error;
            ASSERT_NE(outcome.result, nullptr);
            EXPECT_EQ(outcome.result->kind, standin::Kind::kInteger);
            EXPECT_EQ(outcome.result->integer, 0);

            EXPECT_EQ(call.integers(12), (std::vector<std::int64_t>{2, 2, 1, 1, 0}));
            EXPECT_EQ(call.floats(14), call.floats(18));
            EXPECT_EQ(call.floats(15), call.floats(19));
            ASSERT_NE(call.assigned(), nullptr);
            EXPECT_EQ(call.assigned()->kind, standin::Kind::kFloat);
            EXPECT_EQ(call.assigned()->real, call.floats(20)[0]);

            const std::vector<double>& x = call.floats(18);
            for (int i = 0; i < 2; ++i) {
                EXPECT_GE(x[i], problem.lower[i]);
                EXPECT_LE(x[i], problem.upper[i]);
            }
            EXPECT_EQ(call.floats(20)[0],
                      (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0));
            EXPECT_EQ(call.floats(19), (std::vector<double>{x[0] + x[1] - 2.0, x[0] - 2.0 * x[1]}));
            // The last design the procedures saw is the best one.
            EXPECT_EQ(call.floats(10), x);
        }
    }
}

// An equality value g adds the constraint -g <= 0 beside g <= 0: minimising x0 + x1 with
// x0 - 0.5 <= 0 and x1 - 0.25 as an equality ends at x1 = 0.25; as an inequality at x1 = -1.
TEST(BridgeEvaluation, EqualityAddsItsNegation) {
    struct Case {
        std::vector<std::int64_t> kinds;
        double x1;
    };
    const Case cases[] = {{{1, 0}, 0.25}, {{1, 1}, -1.0}};
    for (const Entry& entry : kEntries) {
        for (const Case& c : cases) {
            Kernel kernel;
            HostProblem problem;
            problem.kinds = c.kinds;
            problem.objective = [](const Arguments& a) { return a[0][0] + a[0][1]; };
            problem.constraints = [](const Arguments& a) {
                a[1][0] = a[0][0] - 0.5;
                a[1][1] = a[0][1] - 0.25;
                return 0.0;
            };
            problem.populationSize = 20;
            problem.maximumNumberOfIterations = 150;
            problem.stoppingStepwidth = 1e-9;
            HostCall call(kernel, problem);
            const Kernel::Outcome outcome = call.run(entryPoint(entry));
            ASSERT_FALSE(outcome.raised) << outcome.error;
            // Once no design is feasible the order compares violations only, so x0 is free
            // to drift; x1 tells the two cases apart.
            EXPECT_NEAR(call.floats(18)[1], c.x1, 1e-2) << entry.name << " q " << problem.q();
        }
    }
}

struct RunResult {
    std::vector<double> point, constraints, objective;
    std::size_t calls;
};

RunResult runOnce(const Entry& entry, int mode) {
    Kernel kernel;
    HostProblem problem = shiftedCircle();
    problem.mode = mode;
    HostCall call(kernel, problem);
    const Kernel::Outcome outcome = call.run(entryPoint(entry));
    EXPECT_FALSE(outcome.raised) << outcome.error;
    return {call.floats(18), call.floats(19), call.floats(20), kernel.calls.size()};
}

// Both entry points run with seed 55: the same arguments give the same result, and so do the
// two evaluation modes of the same procedures.
TEST(BridgeEvaluation, RunsAreDeterministic) {
    for (const Entry& entry : kEntries) {
        const RunResult first = runOnce(entry, 0);
        for (int mode : {0, 1}) {
            const RunResult again = runOnce(entry, mode);
            EXPECT_EQ(again.point, first.point) << label(entry, mode);
            EXPECT_EQ(again.constraints, first.constraints) << label(entry, mode);
            EXPECT_EQ(again.objective, first.objective) << label(entry, mode);
            EXPECT_EQ(again.calls, first.calls) << label(entry, mode);
        }
    }
}

// Differential evolution meets the optimum closely; the self-adaptive strategy, with its
// default two parents, gets near it.
TEST(BridgeEvaluation, ReachesTheConstrainedOptimum) {
    struct Case {
        Entry entry;
        double pointTolerance;
        double objectiveTolerance;
    };
    const Case cases[] = {{kEntries[0], 1e-4, 1e-6}, {kEntries[1], 3e-2, 2e-3}};
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            Kernel kernel;
            HostProblem problem = shiftedCircle();
            problem.mode = mode;
            problem.populationSize = 40;
            problem.maximumNumberOfIterations = 300;
            problem.stoppingStepwidth = 1e-7;
            HostCall call(kernel, problem);
            const Kernel::Outcome outcome = call.run(entryPoint(c.entry));
            ASSERT_FALSE(outcome.raised) << outcome.error;
            const std::vector<double>& x = call.floats(18);
            const std::string name = label(c.entry, mode);
            EXPECT_NEAR(x[0], 0.5, c.pointTolerance) << name;
            EXPECT_NEAR(x[1], 1.5, c.pointTolerance) << name;
            EXPECT_NEAR(call.floats(20)[0], 0.5, c.objectiveTolerance) << name;
            // Feasible within the library's constraint tolerance (1e-7 beyond the bound 1e-14).
            EXPECT_LE(call.floats(19)[0], 1.1e-7) << name;
        }
    }
}

// A host error inside an evaluation ends the call with that error; the next call of the same
// entry point works and releases what the failed one left behind.
TEST(BridgeEvaluation, HostErrorInsideAnEvaluationEndsTheCall) {
    for (const Entry& entry : kEntries) {
        for (int mode : {0, 1}) {
            Kernel kernel;
            HostProblem failing = shiftedCircle();
            failing.mode = mode;
            int evaluations = 0;
            failing.objective = [&kernel, &evaluations](const Arguments& a) {
                if (++evaluations == 5) kernel.raise("objective failed");
                return a[0][0];
            };
            HostCall failingCall(kernel, failing);
            const Kernel::Outcome failed = failingCall.run(entryPoint(entry));
            EXPECT_TRUE(failed.raised);
            EXPECT_EQ(failed.error, "objective failed");
            EXPECT_EQ(failingCall.assigned(), nullptr);

            HostCall good(kernel, shiftedCircle());
            const Kernel::Outcome outcome = good.run(entryPoint(entry));
            EXPECT_FALSE(outcome.raised) << outcome.error;
            EXPECT_EQ(good.assigned()->real, good.floats(20)[0]);
        }
    }
}

// An allocation that fails inside a run reaches the host as a host error, never as an
// exception through its frames; the next call works.
TEST(BridgeEvaluation, AllocationFailureInsideARunIsAHostError) {
    for (const Entry& entry : kEntries) {
        Kernel kernel;
        HostProblem failing = shiftedCircle();
        int evaluations = 0;
        failing.objective = [&evaluations](const Arguments& a) -> double {
            if (++evaluations == 3) throw std::bad_alloc();
            return a[0][0];
        };
        HostCall failingCall(kernel, failing);
        const Kernel::Outcome failed = failingCall.run(entryPoint(entry));
        EXPECT_TRUE(failed.raised);
        EXPECT_EQ(failed.error, "out of memory");

        HostCall good(kernel, shiftedCircle());
        const Kernel::Outcome outcome = good.run(entryPoint(entry));
        EXPECT_FALSE(outcome.raised) << outcome.error;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Repeated calls that end in a host error do not pile up methods and problems: each call
// releases what the previous one left. (Sanitizer builds replace the allocator's statistics.)
TEST(BridgeEvaluation, RepeatedFailingCallsDoNotLeak) {
    constexpr int kVariables = 40;
    constexpr int kPopulation = 400;
    constexpr int kCalls = 40;
    for (const Entry& entry : kEntries) {
        Kernel kernel;
        HostProblem problem;
        problem.lower.assign(kVariables, -1.0);
        problem.upper.assign(kVariables, 1.0);
        problem.populationSize = kPopulation;
        problem.objective = [&kernel](const Arguments&) -> double {
            kernel.raise("objective failed");
        };
        HostCall call(kernel, problem);
        // Warm up, so that the allocator and the kernel have what one call needs.
        call.run(entryPoint(entry));
        const std::size_t before = mallinfo2().uordblks;
        for (int k = 0; k < kCalls; ++k) {
            const Kernel::Outcome outcome = call.run(entryPoint(entry));
            ASSERT_TRUE(outcome.raised);
        }
        const std::size_t after = mallinfo2().uordblks;
        // One left-over method holds more than its population of doubles.
        const std::size_t oneCall = sizeof(double) * kVariables * kPopulation;
        EXPECT_LT(after - std::min(after, before), 2 * oneCall) << entry.name;
    }
}
#endif

// A host procedure may call the same entry point again. The inner call must neither release
// the objects of the call it runs inside of nor leave that call with its own record: both
// calls end with results of their own problems in their own arrays.
TEST(BridgeEvaluation, NestedCallOfTheSameEntryPointKeepsBothCallsApart) {
    for (const Entry& entry : kEntries) {
        Kernel kernel;
        HostProblem outer = shiftedCircle();
        outer.maximumNumberOfIterations = 3;

        HostProblem inner;
        inner.lower = {-1.0, -1.0, -1.0};
        inner.upper = {2.0, 2.0, 2.0};
        inner.kinds = {1, 0};
        inner.maximumNumberOfIterations = 3;
        inner.objective = [](const Arguments& a) { return a[0][0] - a[0][1] + 2.0 * a[0][2]; };
        inner.constraints = [](const Arguments& a) {
            a[1][0] = a[0][0] - 0.5;
            a[1][1] = a[0][1] + a[0][2];
            return 0.0;
        };
        HostCall innerCall(kernel, inner);

        bool nested = false;
        const standin::Body plain = outer.objective;
        std::string innerError = "not called";
        outer.objective = [&](const Arguments& a) {
            if (!nested) {
                nested = true;
                innerError = innerCall.run(entryPoint(entry)).error;
            }
            return plain(a);
        };
        HostCall call(kernel, outer);
        const Kernel::Outcome outcome = call.run(entryPoint(entry));
        ASSERT_FALSE(outcome.raised) << outcome.error;
        EXPECT_EQ(innerError, "");

        expectShiftedCircleResults(call, entry.name);

        const std::vector<double>& y = innerCall.floats(18);
        EXPECT_EQ(innerCall.floats(20)[0], y[0] - y[1] + 2.0 * y[2]);
        EXPECT_EQ(innerCall.floats(19), (std::vector<double>{y[0] - 0.5, y[1] + y[2]}));
        EXPECT_EQ(innerCall.assigned()->real, innerCall.floats(20)[0]);
    }
}

// A host procedure may catch the error that ended a call it made of the same entry point.
// The call it runs inside of then goes on evaluating with its own record: its results land in
// its own arrays, and the failed call's arrays stay as they were.
TEST(BridgeEvaluation, NestedCallEndedByACaughtHostErrorLeavesTheOuterRecord) {
    for (const Entry& entry : kEntries) {
        for (int mode : {0, 1}) {
            Kernel kernel;
            HostProblem inner = shiftedCircle();
            inner.mode = mode;
            inner.objective = [&kernel](const Arguments&) -> double {
                kernel.raise("inner objective failed");
            };
            HostCall innerCall(kernel, inner);

            HostProblem outer = shiftedCircle();
            outer.mode = mode;
            outer.maximumNumberOfIterations = 3;
            const standin::Body plain = outer.objective;
            std::string innerError;
            outer.objective = [&](const Arguments& a) {
                if (innerError.empty()) innerError = innerCall.run(entryPoint(entry)).error;
                return plain(a);
            };
            HostCall call(kernel, outer);
            const Kernel::Outcome outcome = call.run(entryPoint(entry));
            ASSERT_FALSE(outcome.raised) << outcome.error;
            EXPECT_EQ(innerError, "inner objective failed");

            const std::string name = label(entry, mode);
            expectShiftedCircleResults(call, name);

            EXPECT_EQ(innerCall.floats(20)[0], -12345.0) << name;
            EXPECT_EQ(innerCall.floats(18), std::vector<double>(2, -12345.0)) << name;
            EXPECT_EQ(innerCall.assigned(), nullptr) << name;
        }
    }
}

}  // namespace
