// The bridge's argument checks as the host sees them: which message a wrong argument raises,
// that the first failing check wins, and that nothing is evaluated before the arguments pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge_library.h"
#include "host_call.h"
#include "stand_in_kernel.h"

namespace {

using standin::Kernel;
using standin::Object;

TEST(BridgeLibrary, ExportsOnlyTheTwoEntryPointsAndNeedsLibvarno) {
    ASSERT_EQ(bridgeLibrary().error, "");
    // The comparison covers order as well as content, so an additional exported symbol fails the
    // test just as a missing one does.
    EXPECT_EQ(exportedSymbols(VARNO_BRIDGE_PATH),
              (std::vector<std::string>{"hw_EGOWrap", "hw_oneExperimentWrap"}));
    const std::vector<std::string> needed = neededLibraries(VARNO_BRIDGE_PATH);
    EXPECT_TRUE(std::any_of(needed.begin(), needed.end(), [](const std::string& name) {
        // rfind with position 0 can match only at the start, which makes this a prefix test: a
        // name with a version suffix, such as libvarno.so.1, is accepted.
        return name.rfind("libvarno.so", 0) == 0;
    }));
}

// Ways to make an argument fail its check.
enum class Break { kNotInteger, kNotProcedure, kNotRtable, kIntegerRtable };

// Builds an object that fails exactly the check asked for. The real 3.0 has a whole value but the
// wrong type, and the integer 1 is neither a procedure nor an rtable. An integer rtable gets past
// the rtable check and fails on its element type.
Object* broken(Kernel& kernel, Break how) {
    switch (how) {
        case Break::kNotInteger:
            return kernel.real(3.0);
        case Break::kNotProcedure:
        case Break::kNotRtable:
            return kernel.integer(1);
        case Break::kIntegerRtable:
            return kernel.integerRtable({1, 2, 3});
    }
    return nullptr;
}

// One expected check: the index `k` into the argument vector, the way to break that argument, and
// the exact message the bridge must raise.
struct Check {
    int k;
    Break how;
    const char* message;
};

// Every check, in the order the bridge makes them: args[9] at the entry, then the set-up.
const std::vector<Check>& checksInOrder() {
    // The position in this list is the expected order, so a new check in the bridge needs its
    // entry at the matching place. An argument with two checks has two neighbouring entries, the
    // rtable check before the element type. args[12] has no element type entry because its table
    // holds integers. args[13], args[21] and args[23] have no entry.
    static const std::vector<Check> checks = {
        {9, Break::kNotInteger, "args[9] must be an integer"},
        {1, Break::kNotInteger, "args[1] must be an integer"},
        {2, Break::kNotProcedure, "args[2] must be a PROC"},
        {3, Break::kNotInteger, "args[3] must be an integer"},
        {4, Break::kNotProcedure, "args[4] must be a PROC"},
        {5, Break::kNotRtable, "args[5] must be a rtable"},
        {5, Break::kIntegerRtable, "rtable has incorrect data type"},
        {6, Break::kNotRtable, "args[6] must be a rtable"},
        {6, Break::kIntegerRtable, "rtable has incorrect data type"},
        {7, Break::kNotInteger, "args[7] must be an integer"},
        {8, Break::kNotInteger, "args[8] must be an integer"},
        {10, Break::kNotRtable, "args[10] must be a rtable"},
        {10, Break::kIntegerRtable, "rtable has incorrect data type"},
        {11, Break::kNotRtable, "args[11] must be a rtable"},
        {11, Break::kIntegerRtable, "rtable has incorrect data type"},
        {12, Break::kNotRtable, "args[12] must be a rtable"},
        {14, Break::kNotRtable, "args[14] must be a rtable"},
        {14, Break::kIntegerRtable, "rtable has incorrect data type"},
        {15, Break::kNotRtable, "args[15] must be a rtable"},
        {15, Break::kIntegerRtable, "rtable has incorrect data type"},
        {16, Break::kNotInteger, "args[16] must be an integer"},
        {17, Break::kNotInteger, "args[17] must be an integer"},
        {18, Break::kNotRtable, "args[18] must be a rtable"},
        {18, Break::kIntegerRtable, "rtable has incorrect data type"},
        {19, Break::kNotRtable, "args[19] must be a rtable"},
        {19, Break::kIntegerRtable, "rtable has incorrect data type"},
        {20, Break::kNotRtable, "args[20] must be a rtable"},
        {20, Break::kIntegerRtable, "rtable has incorrect data type"},
        {22, Break::kNotInteger, "args[22] must be an integer"},
    };
    return checks;
}

// The entry point is a pointer to a member of BridgeLibrary, not a function address, so the table
// can be built without the library loaded; bridgeLibrary().*point looks up the function at the
// time of the call.
struct Entry {
    const char* name;
    standin::EntryPoint BridgeLibrary::*point;
};
const Entry kEntries[] = {{"hw_oneExperimentWrap", &BridgeLibrary::oneExperiment},
                          {"hw_EGOWrap", &BridgeLibrary::ego}};

// Nothing of the problem was touched: no procedure ran, no result was written.
void expectUntouched(Kernel& kernel, HostCall& call, const std::string& context) {
    EXPECT_TRUE(kernel.calls.empty()) << context;
    EXPECT_EQ(call.assigned(), nullptr) << context;
    // A test may have replaced args[20] with an integer or an integer rtable, and then there are
    // no floats to read. Otherwise the first element must still hold its marker -12345.0.
    if (call.args[20]->dataType == standin::kFloat64) {
        EXPECT_EQ(call.floats(20)[0], -12345.0) << context;
    }
}

// Breaking one argument and every argument checked after it raises the first one's message.
TEST(BridgeArguments, FirstFailingCheckWinsInTheFixedOrder) {
    const auto& checks = checksInOrder();
    for (const Entry& entry : kEntries) {
        // The arguments are checked alike in both modes, so each of the 29 checks is run for two
        // entry points and two modes, 116 calls in all.
        for (int mode : {0, 1}) {
            for (std::size_t c = 0; c < checks.size(); ++c) {
                const std::string context = std::string(entry.name) + " mode " +
                                            std::to_string(mode) + " check " +
                                            std::to_string(checks[c].k);
                Kernel kernel;
                HostProblem problem;
                problem.mode = mode;
                // One kind is 1 and the other 0, which makes one equality, so a valid args[22] is
                // 1.
                problem.kinds = {1, 0};
                HostCall call(kernel, problem);
                // Arguments checked before c stay valid, and those from c on are broken. If the
                // bridge made a later check too early, that check's message would appear instead
                // of the expected one.
                for (std::size_t later = c; later < checks.size(); ++later) {
                    // args[9] decides the mode and is tested first, so it stays valid for
                    // the later checks; of two checks on one argument the first is broken.
                    if (checks[later].k == 9 && later != c) continue;
                    // When c is the first args[5] entry, the second is skipped and the argument
                    // stays a non-rtable. When c is the second, it is not skipped and the argument
                    // becomes an integer rtable, so the element type message is reached.
                    if (later > c && checks[later].k == checks[later - 1].k) continue;
                    call.args[checks[later].k] = broken(kernel, checks[later].how);
                }
                const Kernel::Outcome outcome = call.run(bridgeLibrary().*entry.point);
                EXPECT_TRUE(outcome.raised) << context;
                EXPECT_EQ(outcome.error, checks[c].message) << context;
                expectUntouched(kernel, call, context);
            }
        }
    }
}

TEST(BridgeArguments, EqualityCountMustMatchTheKinds) {
    for (const Entry& entry : kEntries) {
        // The kinds {1, 0} contain one equality. The values tried are one too few, the total
        // number of constraints, and a negative number; they are integers, so they pass the type
        // check on args[22] and reach the comparison with the kinds.
        for (int q : {0, 2, -1}) {
            Kernel kernel;
            HostProblem problem;
            problem.kinds = {1, 0};
            HostCall call(kernel, problem);
            call.args[22] = kernel.integer(q);
            const Kernel::Outcome outcome = call.run(bridgeLibrary().*entry.point);
            EXPECT_TRUE(outcome.raised);
            EXPECT_EQ(outcome.error, "args[22] must be the number of equalities")
                << entry.name << " q " << q;
            expectUntouched(kernel, call, entry.name);
        }
    }
}

// A mode other than 0 and 1 looks at no further argument, runs nothing and returns 0.
TEST(BridgeArguments, UnknownModeDoesNothing) {
    for (const Entry& entry : kEntries) {
        // The values lie just above and just below the valid modes, and far away from them.
        for (int mode : {2, -1, 1000}) {
            Kernel kernel;
            HostProblem problem;
            problem.mode = mode;
            HostCall call(kernel, problem);
            call.args[1] = kernel.real(2.0);  // would fail the first set-up check
            const Kernel::Outcome outcome = call.run(bridgeLibrary().*entry.point);
            EXPECT_FALSE(outcome.raised) << outcome.error;
            // Fatal, because the next lines dereference the result.
            ASSERT_NE(outcome.result, nullptr);
            EXPECT_EQ(outcome.result->kind, standin::Kind::kInteger);
            EXPECT_EQ(outcome.result->integer, 0);
            // The work vector keeps its initial -1, so the call did not use even its scratch
            // space.
            EXPECT_EQ(call.integers(12)[0], -1) << "work vector written";
            expectUntouched(kernel, call, entry.name);
        }
    }
}

// Only hw_oneExperimentWrap reads args[23]: hw_EGOWrap runs on a sequence of 22 arguments.
TEST(BridgeArguments, OnlyDifferentialEvolutionReadsTheStoppingStepwidth) {
    for (int mode : {0, 1}) {
        Kernel kernel;
        HostProblem problem;
        problem.mode = mode;
        // Two iterations keep the run short; the test needs a completed run, not a good optimum.
        problem.maximumNumberOfIterations = 2;
        HostCall call(kernel, problem);
        // args[23] is the last element, so removing it leaves indices 0 to 22. The push_back below
        // fills index 23 again, this time with a name instead of a number.
        call.args.pop_back();
        const Kernel::Outcome ego = call.run(bridgeLibrary().ego);
        EXPECT_FALSE(ego.raised) << ego.error;
        EXPECT_NE(call.assigned(), nullptr);

        // The stand-in kernel refuses to turn a name into a float.
        call.args.push_back(kernel.name("stepwidth"));
        // The kernel and call are reused after a successful run, so results have already been
        // assigned. That is why this part checks the error and not that the problem is untouched.
        const Kernel::Outcome one = call.run(bridgeLibrary().oneExperiment);
        EXPECT_TRUE(one.raised);
        EXPECT_EQ(one.error, "cannot convert to a float");
    }
}

// A method that cannot run has no result: its own check message reaches the host.
TEST(BridgeArguments, FailingMethodCheckRaisesItsMessage) {
    struct Case {
        const char* name;
        standin::EntryPoint BridgeLibrary::*point;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(HostProblem&);
        const char* message;
    };
    // The smallest population depends on the method: 7 is rejected by hw_oneExperimentWrap, while
    // the failing value for hw_EGOWrap is 1. Equal bounds are as invalid as reversed ones, since
    // they leave a variable no range.
    const Case cases[] = {
        {"population below eight", &BridgeLibrary::oneExperiment,
         [](HostProblem& p) { p.populationSize = 7; }, "Invalid population size"},
        {"population below two", &BridgeLibrary::ego, [](HostProblem& p) { p.populationSize = 1; },
         "Invalid population size"},
        {"no iterations", &BridgeLibrary::oneExperiment,
         [](HostProblem& p) { p.maximumNumberOfIterations = 0; },
         "Invalid maximum number of iterations"},
        {"no iterations", &BridgeLibrary::ego,
         [](HostProblem& p) { p.maximumNumberOfIterations = 0; },
         "Invalid maximum number of iterations"},
        {"zero stopping stepwidth", &BridgeLibrary::oneExperiment,
         [](HostProblem& p) { p.stoppingStepwidth = 0.0; }, "Invalid stopping stepwidth"},
        {"lower bound equal to upper", &BridgeLibrary::oneExperiment,
         [](HostProblem& p) { p.lower[1] = p.upper[1]; }, "Invalid variable bounds"},
        {"lower bound above upper", &BridgeLibrary::ego, [](HostProblem& p) { p.lower[0] = 2.0; },
         "Invalid variable bounds"},
        {"no variables", &BridgeLibrary::ego,
         [](HostProblem& p) {
             // Both bounds are emptied together, so their lengths still agree and the call fails
             // on the number of variables.
             p.lower.clear();
             p.upper.clear();
         },
         "Invalid number of variables"},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            Kernel kernel;
            HostProblem problem;
            problem.mode = mode;
            // The problem has to be changed before HostCall is constructed from it, so that the
            // arguments carry the invalid value.
            c.change(problem);
            HostCall call(kernel, problem);
            const Kernel::Outcome outcome = call.run(bridgeLibrary().*c.point);
            EXPECT_TRUE(outcome.raised) << c.name;
            EXPECT_EQ(outcome.error, c.message) << c.name;
            // These values pass the bridge's type checks and are rejected by the method, still
            // before any procedure is called or any result is written.
            expectUntouched(kernel, call, c.name);
        }
    }
}

}  // namespace
