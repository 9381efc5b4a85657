#ifndef VARNO_FRAMEWORK_OPT_BASE_METHOD_IMPL_H
#define VARNO_FRAMEWORK_OPT_BASE_METHOD_IMPL_H

#include <cstdint>
#include <new>

#include "framework/Logging.h"
#include "framework/OptMethodBatch.h"
#include "framework/OptMethodCaller.h"
#include "framework/status_codes.h"
#include "problem/OptOptimizationProblem.h"
#include "problem/OptOptimizationProblemImpl.h"

class OptMethodBatchImpl;

// The objective a design gets when its objective response failed.
constexpr double kFailedObjective = 1.7976931348623157e308;
// The violation a failed constraint response adds.
constexpr double kFailedConstraintViolation = 1e12;

// What the six methods share: the caller and problem they work on, the record of the best
// design under the feasibility order, and the wall-clock limit.
class OptBaseMethodImpl {
   public:
    OptBaseMethodImpl(OptMethodCaller* caller, OptOptimizationProblem* problem);
    virtual ~OptBaseMethodImpl() {}

    // Kind code of problem variable i (0 integer, 1 real, 2 string).
    virtual int getVariableKind(const int& i);
    // Called by processBatch for every design of a batch, after the best-design update.
    virtual void designEvaluated(const int& design,
                                 const double& objective,
                                 const double& violation) = 0;
    // Called by processBatch when `design` becomes the best so far: copy its coordinates.
    virtual void newBestDesign(const int& design) = 0;

    OptOptimizationProblemImpl* getProblem() const { return problem; }

    // The first two checks of every method, each reported on the method's log: no caller (9),
    // then no problem of this library (10). 0 when both are there.
    int checkCallerAndProblem(const Logging& logging) const;

    // Starts a run: clears the best-design record and notes the start time.
    void startClock();
    // True once whole seconds elapsed since startClock reach a positive time limit. Inline:
    // annealing asks before every evaluation, and without a limit there is no clock to read.
    bool timeLimitReached() const { return timeLimit > 0 && limitElapsed(); }
    // Reduces every design of an evaluated batch to its objective and total violation, keeps
    // the best design and calls the two hooks. Any batch through its interface; the method's
    // own batch (the overload every method calls) with its accessors inlined.
    void processBatch(OptMethodBatch* batch);
    void processBatch(OptMethodBatchImpl* batch);
    // Which of the caller's answers a method takes as a stop request. Every method stops on 1;
    // the population methods and annealing have always gone on after any other answer, ARM,
    // NLPQL and the mixed-integer method stop on every non-zero one.
    enum class StopAnswers { kOnlyOne, kAnyNonZero };
    // The one evaluation path of a filled batch: hands it to the caller, then reduces it with
    // processBatch whatever the caller answered. True when the answer is a stop request under
    // `stopAnswers`; the method then ends with 16. Counting the designs and the time-limit test
    // stay with the method, whose counters and test points differ.
    bool evaluateBatch(OptMethodBatchImpl* batch, StopAnswers stopAnswers);
    // The same two for a method of the final class `Method`, which calls its hooks directly
    // instead of through the table of virtual functions, so that they are inlined: for a method
    // that evaluates one cheap design at a time (annealing) the calls are a noticeable part of
    // an evaluation. Defined in framework/batch_evaluation.h.
    template <typename Method, typename Batch>
    static void processBatchOf(Method& method, Batch* batch);
    template <typename Method>
    static bool evaluateBatchOf(Method& method, OptMethodBatchImpl* batch, StopAnswers stopAnswers);

    // Runs a method's run body so that no allocation failure leaves the library: a
    // std::bad_alloc from anywhere in the run (its arrays, the batch, the callback) calls
    // `release` to free what the run holds and ends the run with `memoryStatus`. While the body
    // runs, a setter refuses an invalid value (see setParameter).
    template <typename Body, typename Release>
    int guardRun(const Logging& logging,
                 Body body,
                 Release release,
                 int memoryStatus = kStatusMemoryAllocationFailure) {
        running = true;
        int status;
        try {
            status = body();
        } catch (const std::bad_alloc&) {
            release();
            status = logging.reportStatus(memoryStatus);
        }
        running = false;
        return status;
    }

    // The one way a setter stores a validated parameter: the value is stored and `validate`
    // gives its status. Outside a run an invalid value stays stored, so that check() reports
    // it until it is replaced; during a run (a setter called from the callback) the parameter
    // keeps its valid value, since the run reads it on and must never act on a rejected one.
    template <typename T, typename Validate>
    int setParameter(T& parameter, const T& value, Validate validate) {
        const T previous = parameter;
        parameter = value;
        const int status = validate();
        if (status != 0 && running) parameter = previous;
        return status;
    }

    // The feasibility order: a feasible design (violation 0) beats any infeasible one; two
    // feasible designs compare by objective, two infeasible ones by violation; ties never win.
    // Inline: the selections and acceptance tests call it once or twice per comparison.
    static bool isBetter(double objective,
                         double violation,
                         double recordObjective,
                         double recordViolation) {
        if (violation != 0.0) return recordViolation != 0.0 && recordViolation > violation;
        return recordViolation != 0.0 || recordObjective > objective;
    }

   protected:
    // The clock part of timeLimitReached, for a positive limit.
    bool limitElapsed() const;

    OptMethodCaller* caller;              // not owned, may be null
    OptOptimizationProblemImpl* problem;  // not owned, null when absent or foreign
    bool hasBest;
    double bestObjective;
    double bestViolation;
    int timeLimit;           // seconds; 0 or less: no limit
    std::int64_t startTime;  // calendar seconds at startClock
    bool running = false;    // inside guardRun
};

#endif
