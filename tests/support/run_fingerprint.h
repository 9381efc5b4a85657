#ifndef VARNO_TESTS_SUPPORT_RUN_FINGERPRINT_H
#define VARNO_TESTS_SUPPORT_RUN_FINGERPRINT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/OptBaseMethod.h"
#include "framework/OptMethodBatch.h"
#include "framework/OptMethodCaller.h"
#include "problem/OptOptimizationProblem.h"

// Recorded runs: a run of a stochastic method with a fixed seed is reduced to a few 64-bit
// hashes over the raw bytes of everything it produced, so that a test can pin a whole run
// (every design of every batch, the result, the counters and the log) to values recorded once.
namespace fingerprint {

// FNV-1a over bytes: order-sensitive, so two runs that evaluate the same designs in another
// order differ.
class Hash {
   public:
    void bytes(const void* data, std::size_t size);
    template <typename T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    std::uint64_t get() const { return state; }

   private:
    static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
    static constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    std::uint64_t state = kOffsetBasis;
};

// The variables of a mixed problem as the tests describe them; the caller reads each through
// the accessor of its kind.
enum class Kind { kReal, kInteger, kStepped, kList, kString };

// One variable of every kind, and a second real and integer one.
inline std::vector<Kind> mixedKinds() {
    return {Kind::kReal,   Kind::kInteger, Kind::kStepped, Kind::kList,
            Kind::kString, Kind::kReal,    Kind::kInteger};
}

// A problem of the given variable kinds (fixed ranges per kind, starts off centre) and `m`
// upper-bound constraints.
std::unique_ptr<OptOptimizationProblem> mixedProblem(const std::vector<Kind>& kinds, int m);

// Evaluates every design with a deterministic objective (a shifted sphere over the variable
// values; when `discreteTies` is set, only the discrete part of the design counts, which makes
// many designs tie) and m constraints, lets every `failEvery`-th design fail its objective and
// gives every `nanEvery`-th a NaN constraint (0: never). Every batch is hashed as it arrives.
class Caller : public OptMethodCaller {
   public:
    Caller(std::vector<Kind> kinds, int m) : kinds(std::move(kinds)), m(m) {}
    int evaluate(OptMethodBatch* batch) override;
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    // Hashes the variable values of design `d` of `batch`.
    void hashDesign(OptMethodBatch* batch, int d, Hash& into) const;

    std::vector<Kind> kinds;
    int m;
    bool discreteTies = false;
    int failEvery = 0;
    int nanEvery = 0;
    std::function<void(int call)> duringCall;  // runs inside every evaluate, after hashing
    int calls = 0;
    long designs = 0;
    Hash batches;
};

// What one run left behind, each part hashed on its own so that a failure tells which changed.
struct Record {
    int status;
    int iterations;
    int evaluations;
    std::uint64_t batches;  // every design of every batch, in order
    long designs;
    std::uint64_t result;  // the result batch's design 0
    std::uint64_t log;     // the whole log text
    bool operator==(const Record& o) const;
};

// Runs `method` with `caller` on a temporary log and records the run.
Record record(OptBaseMethod& method, Caller& caller);

// Prints a record as the C++ initialiser a test compares with.
std::string describe(const Record& r);

// How the caller of a recorded run answers (see Caller); every `resultEvery`-th evaluation
// (0: never) the callback also asks the method for its result batch, which overwrites the
// design the method put into the batch.
struct CallerSetup {
    int m = 0;
    bool discreteTies = false;
    int failEvery = 0;
    int nanEvery = 0;
    int resultEvery = 0;
};

// One recorded run of a method of type Method: its problem, its caller, its parameters and
// the record it gave when it was recorded.
template <typename Method>
struct RunCase {
    const char* name;
    std::vector<Kind> kinds;
    CallerSetup caller;
    std::function<void(Method&)> set;
    Record expected;
};

// Runs every case with a method made by `create(caller, problem)` and expects its record.
template <typename Method, typename Create>
void expectRecordedRuns(const std::vector<RunCase<Method>>& cases, Create create) {
    for (const RunCase<Method>& c : cases) {
        SCOPED_TRACE(c.name);
        auto problem = mixedProblem(c.kinds, c.caller.m);
        Caller caller(c.kinds, c.caller.m);
        caller.discreteTies = c.caller.discreteTies;
        caller.failEvery = c.caller.failEvery;
        caller.nanEvery = c.caller.nanEvery;
        std::unique_ptr<OptBaseMethod> method(create(&caller, problem.get()));
        if (c.caller.resultEvery > 0)
            caller.duringCall = [&](int call) {
                if (call % c.caller.resultEvery == 0) method->getResult();
            };
        c.set(dynamic_cast<Method&>(*method));
        const Record r = record(*method, caller);
        EXPECT_TRUE(r == c.expected) << "now " << describe(r);
    }
}

}  // namespace fingerprint

#endif
