#ifndef VARNO_TOOLS_RUN_STORE_H
#define VARNO_TOOLS_RUN_STORE_H

#include <memory>
#include <optional>
#include <string>

#include "varno/method_registry.h"
#include "varno/problem_file.h"
#include "varno/runner.h"

namespace varno::cli {

// The evaluation store of one command-line run (--store): the run's description, every
// design the run evaluates, and its end.
class RunStore {
   public:
    virtual ~RunStore() {}
    // The seed the method must run with: the one given; when resuming without one, the
    // resumed run's; for a method that draws random numbers and was given none (or 0, the
    // clock), one drawn now and recorded, so that the run can be resumed. None: leave the
    // method's seed alone.
    virtual std::optional<int> getSeed() const = 0;
    // Records the run's start, or checks that it resumes the stored run, and puts the store
    // in front of the caller's evaluation. Called once the method has passed its check.
    virtual void begin(RunCaller& caller) = 0;
    // From now on designs are answered from the store where it can, and nothing is stored.
    virtual void stopRecording() = 0;
    virtual long long getNumberOfDesignsFromStore() const = 0;
    // Why the store stopped the run; empty when it did not.
    virtual std::string getError() const = 0;
    // Records the run's end.
    virtual void finish(int status, const std::string& message, const std::string& result) = 0;
};

// Opens and checks the store the options name before anything runs: a file that is not a
// store, a damaged one or one that cannot be written is refused with an exception naming it.
std::unique_ptr<RunStore> openRunStore(const RunOptions& options,
                                       const MethodSpec& method,
                                       const ProblemSpec& spec);

}  // namespace varno::cli

#endif
