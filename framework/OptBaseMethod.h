#ifndef VARNO_FRAMEWORK_OPT_BASE_METHOD_H
#define VARNO_FRAMEWORK_OPT_BASE_METHOD_H

#include <cstdio>

#include "base/varno_export.h"
#include "framework/OptMethodBatch.h"

// What every optimization method offers. Each method's interface adds its parameter setters
// after these operations; every setter and check returns a status code (0 = success).
//
// Shared by every method: a run that runs out of memory releases what it holds and returns 84
// "Memory allocation failure" (the mixed-integer method: its own 81, same message); no
// exception leaves the library. A setter stores its value and validates it, so that an invalid
// value stays stored and check() reports it; called during a run (from the callback), a setter
// refuses an invalid value instead, and the run keeps the valid one.
class VARNO_API OptBaseMethod {
   public:
    // Destroys the method and what it owns; never the caller or the problem.
    virtual ~OptBaseMethod() {}
    // The stream log lines go to; null (the default) switches logging off. Not owned.
    virtual void setLogFile(FILE* file) = 0;
    // Wall-clock limit of a run in seconds; 0 or less means none. Always returns 0.
    virtual int setTimeLimit(const int& limit) = 0;
    // Validates caller, problem and every parameter.
    virtual int check() = 0;
    // Runs the method to its end and returns the final status (84 when memory ran out).
    virtual int run() = 0;
    virtual int getNumberOfIterations() = 0;
    virtual int getNumberOfEvaluations() = 0;
    // The method's batch with the best design as design 0; owned by the method and valid until
    // the next run or the method's destruction. Before the first run that passed its check
    // there is no batch: the result is null and both counters are 0.
    virtual OptMethodBatch* getResult() = 0;
};

#endif
