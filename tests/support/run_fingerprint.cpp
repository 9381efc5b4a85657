/*
 * Builds a fixed test problem, answers its designs with deterministic formulas and reduces the
 * whole run to hashes. The caller hashes each batch as it arrives; after the run, the recorder
 * adds the result design, the counters and the log text. The recorded values depend on every
 * constant, formula and hashing order here, so changing one of them invalidates the records.
 */
#include "support/run_fingerprint.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "support/test_method.h"

namespace fingerprint {

namespace {

// Ranges of the variables of each kind in mixedProblem.
constexpr double kRealLow = -2.0, kRealHigh = 3.0;
constexpr int kIntegerLow = -3, kIntegerHigh = 7;
constexpr double kSteppedLow = 0.0, kSteppedHigh = 2.0, kStep = 0.25;
double listValues[] = {0.5, 1.5, 4.0, 8.0, -1.0};
char stringA[] = "alpha", stringB[] = "bb", stringC[] = "c", stringD[] = "delta";
char* stringValues[] = {stringA, stringB, stringC, stringD};
// The sphere's centre in variable values: off every grid, so no design is exactly optimal.
constexpr double kCentre = 0.6180339887;
// Constraint j requires (j + 1) * sum <= 2.5 * (j + 2), so the limit on the sum tightens with j: 5
// for j = 0, 3.75 for j = 1.
constexpr double kConstraintOffset = 2.5;

}  // namespace

// The state carries over between calls, so hashing "ab" and then "c" equals hashing "abc"; callers
// must mark boundaries themselves where they matter. The multiplication wraps modulo 2^64.
void Hash::bytes(const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < size; ++k) {
        state ^= p[k];
        state *= kPrime;
    }
}

std::unique_ptr<OptOptimizationProblem> mixedProblem(const std::vector<Kind>& kinds, int m) {
    const int n = static_cast<int>(kinds.size());
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(n, m));
    for (int i = 0; i < n; ++i) {
        OptMethodVar* variable = nullptr;
        switch (kinds[i]) {
            case Kind::kReal:
                variable = createOptMethodVarDoubleLowHigh(kRealLow, kRealHigh, 2.0);
                break;
            case Kind::kInteger:
                variable = createOptMethodVarInt(kIntegerLow, kIntegerHigh, 5, false);
                break;
            case Kind::kStepped:
                variable =
                    createOptMethodVarDoubleStepped(kSteppedLow, kSteppedHigh, kStep, 1.5, false);
                break;
            case Kind::kList:
                variable = createOptMethodVarDoubleList(5, listValues, 4.0, false);
                break;
            case Kind::kString:
                variable = createOptMethodVarString(4, stringValues, stringD);
                break;
        }
        problem->setVariable(i, variable);
    }
    // With a limit of 0 a constraint holds when its response is not positive.
    for (int j = 0; j < m; ++j) problem->setConstraint(j, createOptMethodHighConstraint(0.0));
    return problem;
}

// Values are hashed as raw bytes, so 0.0 and -0.0 give different hashes.
void Caller::hashDesign(OptMethodBatch* batch, int d, Hash& into) const {
    for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
        switch (kinds[i]) {
            case Kind::kInteger:
                into.value(*batch->intValue(i, d));
                break;
            case Kind::kString: {
                const char* s = batch->stringValue(i, d);
                // The terminator is included to separate a string from whatever is hashed next.
                into.bytes(s, std::strlen(s) + 1);
                break;
            }
            default:
                into.value(*batch->doubleValue(i, d));
                break;
        }
    }
}

int Caller::evaluate(OptMethodBatch* batch) {
    ++calls;
    const int count = batch->getNumberOfDesigns();
    // The count goes in first, so one batch of two designs hashes differently from two batches of
    // one.
    batches.value(count);
    for (int d = 0; d < count; ++d) {
        hashDesign(batch, d, batches);
        // Counts over the whole run, not per batch: with failEvery = 3, designs 3, 6 and 9 fail
        // wherever the batches begin.
        ++designs;
        double f = 0.0, sum = 0.0;
        for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
            double v;
            switch (kinds[i]) {
                case Kind::kInteger:
                    v = *batch->intValue(i, d);
                    break;
                case Kind::kString:
                    // A string counts by its length, so "alpha" and "delta" both give 5 and tie.
                    v = static_cast<double>(std::strlen(batch->stringValue(i, d)));
                    break;
                default:
                    v = *batch->doubleValue(i, d);
                    break;
            }
            const bool discrete = kinds[i] != Kind::kReal;
            // With discreteTies the plain reals drop out of the objective but still enter the sum,
            // so they keep their effect on the constraints.
            if (!discreteTies || discrete) f += (v - kCentre) * (v - kCentre);
            sum += v;
        }
        *batch->responseValue(0, d) = f;
        // Response 0 is the objective, so constraint j goes to j + 1. A sum of 4 gives 4 - 5 = -1
        // for the first, which holds, and 8 - 7.5 = 0.5 for the second, which is violated.
        for (int j = 0; j < m; ++j)
            *batch->responseValue(j + 1, d) = (j + 1) * sum - kConstraintOffset * (j + 2);
        if (failEvery > 0 && designs % failEvery == 0) *batch->responseStatus(0, d) = 1;
        // The NaN replaces the last constraint, at index m. Without the test m > 0 it would
        // overwrite the objective of an unconstrained problem.
        if (nanEvery > 0 && m > 0 && designs % nanEvery == 0)
            *batch->responseValue(m, d) = std::nan("");
    }
    // Runs once the responses are filled in but before the method gets control back, so the
    // callback can call into the method in the middle of a batch.
    if (duringCall) duringCall(calls);
    return 0;
}

bool Record::operator==(const Record& o) const {
    return status == o.status && iterations == o.iterations && evaluations == o.evaluations &&
           batches == o.batches && designs == o.designs && result == o.result && log == o.log;
}

// The caller's hash and design count accumulate from its creation, so each recorded run needs a
// new caller.
Record record(OptBaseMethod& method, Caller& caller) {
    FILE* log = std::tmpfile();
    method.setLogFile(log);
    Record r{};
    r.status = method.run();
    // The log is detached before it is closed below, so the method is not left with a closed
    // stream.
    method.setLogFile(nullptr);
    r.iterations = method.getNumberOfIterations();
    r.evaluations = method.getNumberOfEvaluations();
    r.batches = caller.batches.get();
    r.designs = caller.designs;
    Hash result;
    // Without a result batch the hash keeps its starting value.
    if (OptMethodBatch* batch = method.getResult()) caller.hashDesign(batch, 0, result);
    r.result = result.get();
    const std::string text = readStream(log);
    std::fclose(log);
    Hash logHash;
    logHash.bytes(text.data(), text.size());
    r.log = logHash.get();
    return r;
}

std::string describe(const Record& r) {
    char text[256];
    // The fields follow the member order of Record, so the text can be pasted as an initialiser.
    // The hashes are padded to 16 digits to keep leading zeros.
    std::snprintf(text, sizeof text,
                  "{%d, %d, %d, 0x%016" PRIx64 "ULL, %ld, 0x%016" PRIx64 "ULL, 0x%016" PRIx64
                  "ULL}",
                  r.status, r.iterations, r.evaluations, r.batches, r.designs, r.result, r.log);
    return text;
}

}  // namespace fingerprint
