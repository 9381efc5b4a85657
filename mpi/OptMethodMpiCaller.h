#ifndef VARNO_MPI_OPT_METHOD_MPI_CALLER_H
#define VARNO_MPI_OPT_METHOD_MPI_CALLER_H

#include <mpi.h>

#include "framework/OptMethodCaller.h"
#include "mpi/varno_mpi_export.h"

// An evaluation callback that spreads the designs of a batch over the ranks of an MPI
// communicator. The program runs on every rank: rank 0 runs the method, whose evaluate hands
// the designs out one at a time to whichever worker rank is free and puts each result back
// into the batch by design index, so that a run gives the same result on any number of ranks.
// The other ranks call serve, which evaluates the designs they are sent until rank 0 calls
// finish (or destroys its caller). Derive from it and implement evaluateDesign for one design,
// exactly as for OptMethodParallelCaller.
//
// On a worker rank evaluateDesign sees a batch that holds only the design it is to evaluate
// (at that design's index); it must only read that design's variable values and write its
// responses and statuses. A worker evaluates up to numberOfThreads designs at once on threads
// of its own, so evaluateDesign must then keep any other state per worker. With a single rank,
// rank 0 evaluates every design itself on its threads. An exception thrown by evaluateDesign
// marks every response of that design failed, and a response value that is not finite counts
// as failed; neither reaches the method.
//
// Designs travel as plain values, so the caller is told the shape of the problem: n variables
// (real unless declared integer or string) and m constraints, m + 1 responses per design.
// Every rank must construct its caller with the same shape.
//
// Requirements: MPI is initialised (MPI_Init_thread with at least MPI_THREAD_FUNNELED when
// numberOfThreads > 1) and finalised by the program, after every caller on it is destroyed.
// The constructor is collective over the communicator (every rank constructs its caller at
// the same point); evaluate, finish and the destructor run on the thread that initialised
// MPI. Without MPI initialised the caller works as the only rank.
//
// A rank that dies ends the whole job (the MPI runtime's default), so rank 0 never waits for a
// lost result; a worker whose caller is destroyed without having served tells rank 0 to send
// it nothing more. An evaluateDesign that never returns holds its design, and rank 0 waits for
// it: bound the time of the simulations themselves.
class VARNO_MPI_API OptMethodMpiCaller : public OptMethodCaller {
   public:
    // Collective. The caller works on its own duplicate of `communicator`, so its messages never
    // meet the program's. Fewer than one thread means one; negative counts mean 0.
    OptMethodMpiCaller(const int& numberOfVariables,
                       const int& numberOfConstraints,
                       const int& numberOfThreads,
                       MPI_Comm communicator = MPI_COMM_WORLD);
    // On rank 0 calls finish first.
    ~OptMethodMpiCaller() override;
    OptMethodMpiCaller(const OptMethodMpiCaller&) = delete;
    OptMethodMpiCaller& operator=(const OptMethodMpiCaller&) = delete;

    // Declare the kind of a variable (every variable is real until declared otherwise); on
    // every rank, before the first evaluation. Return 0, or 3 for an index out of range.
    int setIntegerVariable(const int& variable);
    int setStringVariable(const int& variable);

    // Rank 0: returns 1 (stop the run) when any design's evaluation returned non-zero, after
    // every design of the batch has been evaluated; otherwise 0. On a worker rank it evaluates
    // nothing and returns 1.
    int evaluate(OptMethodBatch* batch) override;
    // No derivatives by default: returns 1.
    int evaluateGradients(OptMethodBatch* batch) override;

    // Worker ranks: evaluates the designs rank 0 sends until rank 0 finishes. Returns 0 after
    // the stop; on rank 0 it returns 1 at once.
    int serve();
    // Rank 0: tells every worker to finish; later calls do nothing. After it, evaluate
    // evaluates every design on rank 0 itself.
    void finish();

    // Rank 0: the wall-clock seconds evaluateDesign took for design `design` of the last batch,
    // on the rank that evaluated it; 0 for a design that failed on its way, or no such design.
    double getEvaluationSeconds(const int& design) const;

    int getRank() const;
    int getNumberOfRanks() const;
    int getNumberOfThreads() const;
    // Worker ranks that take designs (0 with a single rank).
    int getNumberOfWorkers() const;

   protected:
    // (in/out) batch: read design `design`'s values, write its responses and statuses.
    // (in) worker: 0 .. getNumberOfThreads() - 1, the same for all calls on one thread of a
    // rank. Returns 0 to continue, non-zero to ask the method to stop.
    virtual int evaluateDesign(OptMethodBatch* batch, const int& design, const int& worker) = 0;

   private:
    struct State;
    State* state;
};

#endif
