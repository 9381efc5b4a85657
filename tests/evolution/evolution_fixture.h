#ifndef VARNO_TESTS_EVOLUTION_EVOLUTION_FIXTURE_H
#define VARNO_TESTS_EVOLUTION_EVOLUTION_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/array_utils.h"
#include "framework/OptMethodBatch.h"
#include "framework/OptMethodCaller.h"
#include "framework/Rand48.h"
#include "framework/latin_hypercube.h"
#include "problem/OptOptimizationProblem.h"
#include "support/test_method.h"

namespace evolution_test {

// n real variables on [-1, 1] (so a value is its normalized coordinate up to rounding) and m
// upper-bound constraints "response <= 0".
inline std::unique_ptr<OptOptimizationProblem> cubeProblem(int n, int m, double start = 0.0) {
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(n, m));
    for (int i = 0; i < n; ++i)
        problem->setVariable(i, createOptMethodVarDoubleLowHigh(-1.0, 1.0, start));
    for (int j = 0; j < m; ++j) problem->setConstraint(j, createOptMethodHighConstraint(0.0));
    return problem;
}

using Design = std::vector<double>;
using Batch = std::vector<Design>;

// Evaluates real designs with `respond` and records every batch it was given.
//   respond(call, design, x, responses, statuses): call counts from 1; responses and statuses
//   have 1 + m entries each.
class RecordingCaller : public OptMethodCaller {
   public:
    using Respond = std::function<void(
        int call, int design, const Design& x, double* responses, char* statuses)>;
    RecordingCaller(int n, int m, Respond respond) : n(n), m(m), respond(std::move(respond)) {}

    int evaluate(OptMethodBatch* batch) override {
        ++calls;
        if (duringCall) duringCall(calls);
        Batch designs;
        std::vector<double> responses(m + 1);
        std::vector<char> statuses(m + 1);
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            Design x(n);
            for (int i = 0; i < n; ++i) x[i] = *batch->doubleValue(i, d);
            for (int r = 0; r <= m; ++r) statuses[r] = 0;
            respond(calls, d, x, responses.data(), statuses.data());
            for (int r = 0; r <= m; ++r) {
                *batch->responseValue(r, d) = responses[r];
                *batch->responseStatus(r, d) = statuses[r];
            }
            designs.push_back(x);
        }
        batches.push_back(designs);
        if (sleepOnFirstCall.count() > 0 && calls == 1)
            std::this_thread::sleep_for(sleepOnFirstCall);
        return calls == stopAtCall ? stopValue : 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    int n, m;
    Respond respond;
    int calls = 0;
    int stopAtCall = 0;  // evaluate returns stopValue on this call
    int stopValue = 1;
    std::chrono::milliseconds sleepOnFirstCall{0};
    std::function<void(int call)> duringCall;  // runs at the start of every evaluate
    std::vector<Batch> batches;
};

// Objective sum (x_i - c)^2, no constraints.
inline RecordingCaller::Respond sphere(double centre = 0.0) {
    return [centre](int, int, const Design& x, double* r, char*) {
        double s = 0.0;
        for (double v : x) s += (v - centre) * (v - centre);
        r[0] = s;
    };
}

// The values of design 0 of a result batch.
// A sphere with a constraint that always holds, except that on the half x0 > 0 (and for the
// very first design) the responses misbehave in turn: a NaN or infinite objective, a NaN or
// infinite constraint value, a failed objective, a failed constraint. The best design must stay
// on the well-behaved half, at the origin.
inline RecordingCaller::Respond misbehavingOnPositiveHalf() {
    auto counter = std::make_shared<int>(0);
    return [counter](int call, int d, const Design& x, double* r, char* s) {
        static const double bad[] = {NAN, -INFINITY, INFINITY};
        sphere()(call, d, x, r, s);
        r[1] = -1.0;
        if (x[0] > 0.0 || (call == 1 && d == 0)) {
            int& k = *counter;
            switch (k++ % 4) {
                case 0:
                    r[0] = bad[k % 3];
                    break;
                case 1:
                    r[1] = bad[k % 3];
                    break;
                case 2:
                    s[0] = 1;
                    break;
                default:
                    s[1] = 2;
                    break;
            }
        }
    };
}

inline Design resultDesign(OptMethodBatch* batch, int n) {
    Design x(n);
    for (int i = 0; i < n; ++i) x[i] = *batch->doubleValue(i, 0);
    return x;
}

// A temporary log stream that is read back as text.
struct LogCapture {
    LogCapture() : file(std::tmpfile()) {}
    ~LogCapture() { std::fclose(file); }
    std::string text() { return readStream(file); }
    FILE* file;
};

// The variable value of a normalized coordinate on [-1, 1], as the batch computes it.
inline double valueOf(double x) { return ((1 - x) * -1.0 + (1 + x) * 1.0) / 2; }

// The initial population in normalized coordinates: the start design when included, then the
// Latin hypercube sample of the seed. Leaves drand48 where the method's generator is after
// the sample (2 n count draws), so predictTrials can continue the sequence.
inline std::vector<Design> initialPopulation(
    int n, int NP, int seed, bool includeStart, double start) {
    std::vector<Design> population;
    if (includeStart) population.push_back(Design(n, start));
    const int count = NP - int(population.size());
    Rand48* random = nullptr;
    double** sample = latinHypercube(n, count, seed, random);
    for (int k = 0; k < count; ++k) population.push_back(Design(sample[k], sample[k] + n));
    varno::freeRows(sample, count);
    delete random;
    srand48(seed);
    for (int k = 0; k < 2 * n * count; ++k) drand48();
    return population;
}

// Runs `method` (on `caller`, limit 1000) and lowers its iteration limit to 2 from inside the
// third evaluation: the run must end with `status` right after that third iteration.
template <typename Method>
void expectLoweredIterationLimitEndsRun(Method& method, RecordingCaller& caller, int status) {
    method.setMaximumNumberOfIterations(1000);
    caller.duringCall = [&](int call) {
        if (call == 3) {
            EXPECT_EQ(method.setMaximumNumberOfIterations(2), 0);
        }
    };
    EXPECT_EQ(method.run(), status);
    EXPECT_EQ(method.getNumberOfIterations(), 3);
    EXPECT_EQ(caller.calls, 3);
}

inline void expectBatchIs(const Batch& batch, const std::vector<Design>& normalized) {
    ASSERT_EQ(batch.size(), normalized.size());
    for (size_t i = 0; i < batch.size(); ++i)
        for (size_t j = 0; j < batch[i].size(); ++j)
            EXPECT_EQ(batch[i][j], valueOf(normalized[i][j])) << "design " << i << " var " << j;
}

}  // namespace evolution_test

#endif
