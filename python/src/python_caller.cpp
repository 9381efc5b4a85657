/*
 * Sends a batch of designs to a Python callable as one array, writes the answer back into the
 * batch and tracks the best design for an optional iteration callback. The method enters through
 * evaluate, which takes the GIL and leaves the work to evaluateHoldingGil. Exceptions caught there
 * are parked in pendingError or pendingFailure, so rethrowPending has to be called after the run
 * for them to surface. Iterations are reported only if setMethod was called beforehand.
 */
#include "python_caller.h"

#include <pybind11/numpy.h>

#include <cstring>

#include "framework/OptBaseMethod.h"
#include "framework/OptMethodBatch.h"

namespace varno::python {

namespace {

using Rows = py::array_t<double, py::array::c_style>;
using Flags = py::array_t<bool, py::array::c_style>;

// The library's response status of a failed evaluation.
constexpr char kResponseFailed = 1;

}  // namespace

PythonCaller::PythonCaller(const cli::ProblemSpec& spec,
                           py::object evaluate,
                           py::object onIteration)
    : spec(spec),
      evaluateBatch(std::move(evaluate)),
      onIteration(std::move(onIteration)),
      progress(spec) {}

int PythonCaller::evaluate(OptMethodBatch* batch) {
    // Taken before the try block, so the GIL is still held in the handlers, where a Python error
    // is moved into pendingError.
    py::gil_scoped_acquire gil;
    try {
        return evaluateHoldingGil(batch);
    } catch (py::error_already_set& error) {
        pendingError = std::make_unique<py::error_already_set>(std::move(error));
    } catch (const std::exception& error) {
        pendingFailure = error.what();
    } catch (...) {
        pendingFailure = "unknown failure in the evaluation callback";
    }
    return 1;
}

int PythonCaller::evaluateHoldingGil(OptMethodBatch* batch) {
    // A Ctrl-C while the method computed is noticed here at the latest.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    const int designs = batch->getNumberOfDesigns();
    const py::ssize_t n = static_cast<py::ssize_t>(spec.variables.size());
    const py::ssize_t responses = static_cast<py::ssize_t>(spec.constraints.size()) + 1;
    Rows rows({static_cast<py::ssize_t>(designs), n});
    double* row = rows.mutable_data();
    for (int d = 0; d < designs; ++d, row += n) {
        const cli::Design design = cli::readDesign(spec, batch, d);
        // Copies n numbers, so the design must hold one per variable. With 3 variables, design 2
        // starts at offset 6.
        std::memcpy(row, design.numbers.data(), sizeof(double) * static_cast<std::size_t>(n));
    }

    py::object answer = evaluateBatch(rows);
    if (answer.is_none()) return 1;
    const py::tuple pair = answer.cast<py::tuple>();
    const Rows values = pair[0].cast<Rows>();
    const Flags valid = pair[1].cast<Flags>();
    // The dimension counts come first because shape(1) throws on a one-dimensional array. The copy
    // loop below walks raw pointers and relies on these exact sizes.
    const bool shaped = values.ndim() == 2 && valid.ndim() == 2 && values.shape(0) == designs &&
                        values.shape(1) == responses && valid.shape(0) == designs &&
                        valid.shape(1) == responses;
    if (!shaped) throw std::runtime_error("the evaluator returned responses of the wrong shape");

    cli::Responses recorded;
    recorded.values.resize(static_cast<std::size_t>(responses));
    recorded.valid.resize(static_cast<std::size_t>(responses));
    const double* value = values.data();
    const bool* flag = valid.data();
    for (int d = 0; d < designs; ++d) {
        // Both arrays are in row order, so the pointers simply advance: with 3 responses, design 1
        // and response 2 are at offset 5.
        for (int r = 0; r < responses; ++r, ++value, ++flag) {
            *batch->responseValue(r, d) = *value;
            *batch->responseStatus(r, d) = *flag ? 0 : kResponseFailed;
            recorded.values[r] = *value;
            recorded.valid[r] = *flag;
        }
        if (progress.record(recorded)) {
            // The row is copied because the array ends with this call.
            const double* best = rows.data() + static_cast<py::ssize_t>(d) * n;
            bestRow.assign(best, best + n);
        }
    }
    if (!onIteration.is_none() && method != nullptr) {
        const int iteration = method->getNumberOfIterations();
        // Starting from -1, iteration 0 is reported too; further batches of the same iteration are
        // not.
        if (iteration != lastReportedIteration) {
            lastReportedIteration = iteration;
            if (reportIteration(iteration)) return 1;
        }
    }
    return 0;
}

bool PythonCaller::reportIteration(int iteration) {
    py::object bestRowArray = py::none();
    if (progress.hasBestDesign())
        bestRowArray = Rows(static_cast<py::ssize_t>(bestRow.size()), bestRow.data());
    const py::object stop =
        onIteration(iteration, progress.getNumberOfDesignsEvaluated(), progress.line(iteration),
                    bestRowArray, progress.getBestObjective());
    return stop.cast<bool>();
}

void PythonCaller::rethrowPending() {
    if (pendingError) {
        // Copied first, since the reset destroys the stored error.
        const py::error_already_set error = *pendingError;
        pendingError.reset();
        throw error;
    }
    if (!pendingFailure.empty()) throw std::runtime_error(pendingFailure);
}

}  // namespace varno::python
