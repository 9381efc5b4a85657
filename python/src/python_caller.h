#ifndef VARNO_PYTHON_PYTHON_CALLER_H
#define VARNO_PYTHON_PYTHON_CALLER_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/OptMethodCaller.h"
#include "varno/problem_file.h"
#include "varno/run_progress.h"

class OptBaseMethod;

namespace varno::python {

namespace py = pybind11;

// The evaluation callback of a run started from Python. The method runs without the GIL; every
// batch takes it once, goes to the Python function `evaluate` as one 2-D array (a row per
// design, a string variable as its index in the problem's list) and comes back as response
// values and validity flags, one row per design and a column per response. After each batch
// that starts a new iteration, `onIteration` hears of the best design so far.
//
// Whatever stops the run (a Python exception, the evaluator's or the iteration callback's stop
// request, a pending Ctrl-C) makes evaluate return 1, so the method ends with its interruption
// status; a Python exception is kept and raised again by rethrowPending once the method has
// returned. No exception leaves evaluate.
class PythonCaller : public OptMethodCaller {
   public:
    // evaluate(rows) -> (values, valid), or None to stop the run.
    // onIteration(iteration, evaluations, progress_line, best_row, best_objective) -> true to
    // stop; None when nobody listens.
    PythonCaller(const cli::ProblemSpec& spec, py::object evaluate, py::object onIteration);

    int evaluate(OptMethodBatch* batch) override;
    // Python functions supply no derivatives.
    int evaluateGradients(OptMethodBatch*) override { return 1; }

    void setMethod(OptBaseMethod* method) { this->method = method; }
    long getNumberOfDesignsEvaluated() const { return progress.getNumberOfDesignsEvaluated(); }
    // With the GIL held: raises what stopped the run from Python, if anything did.
    void rethrowPending();

   private:
    int evaluateHoldingGil(OptMethodBatch* batch);
    bool reportIteration(int iteration);

    const cli::ProblemSpec& spec;
    py::object evaluateBatch;
    py::object onIteration;
    OptBaseMethod* method = nullptr;
    cli::RunProgress progress;
    std::vector<double> bestRow;
    int lastReportedIteration = -1;
    std::unique_ptr<py::error_already_set> pendingError;
    std::string pendingFailure;  // a C++ failure of the binding itself
};

}  // namespace varno::python

#endif
