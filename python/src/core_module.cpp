// varno._core: the library's methods, the runner's problem files and their evaluators, for the
// pure-Python package around it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "framework/OptBaseMethod.h"
#include "problem/OptOptimizationProblem.h"
#include "python_caller.h"
#include "varno/command_evaluator.h"
#include "varno/formula_evaluator.h"
#include "varno/method_log.h"
#include "varno/method_parameters.h"
#include "varno/method_registry.h"
#include "varno/problem_file.h"

namespace py = pybind11;

namespace varno::python {

namespace {

// The names by which the package (as the problem files) calls variable and constraint kinds.
template <typename Kind>
struct Named {
    Kind kind;
    const char* name;
};

constexpr Named<cli::VariableKind> kVariableKinds[] = {{cli::VariableKind::Real, "real"},
                                                       {cli::VariableKind::Integer, "integer"},
                                                       {cli::VariableKind::Stepped, "stepped"},
                                                       {cli::VariableKind::List, "list"},
                                                       {cli::VariableKind::String, "string"}};
// A constraint's kind is the name of its bound field in a problem file.
constexpr Named<cli::BoundKind> kBoundKinds[] = {{cli::BoundKind::Lower, "lower"},
                                                 {cli::BoundKind::Upper, "upper"},
                                                 {cli::BoundKind::Equal, "equal"}};

// The array reference lets N be deduced, so a table can grow without a separate count. The result
// points to a string literal and stays valid for the whole process.
template <typename Kind, std::size_t N>
const char* nameOf(const Named<Kind> (&table)[N], Kind kind) {
    for (const Named<Kind>& entry : table)
        if (entry.kind == kind) return entry.name;
    return table[0].name;  // every enumerator is in its table
}

// The inverse of nameOf over the same table, so both directions always agree. The match is exact
// and case-sensitive; "Real" gives a ValueError reading: unknown variable kind "Real".
template <typename Kind, std::size_t N>
Kind kindNamed(const Named<Kind> (&table)[N], const std::string& name, const char* what) {
    for (const Named<Kind>& entry : table)
        if (name == entry.name) return entry.kind;
    throw py::value_error(std::string("unknown ") + what + " kind \"" + name + "\"");
}

// A variable as the package describes it: a dict of name, kind, low, high, step, start (None
// when absent), relaxable and values.
py::dict variableToPython(const cli::VariableSpec& v) {
    py::dict d;
    d["name"] = v.name;
    d["kind"] = nameOf(kVariableKinds, v.kind);
    d["low"] = v.low;
    d["high"] = v.high;
    d["step"] = v.step;
    d["relaxable"] = v.relaxable;
    // Strings and numbers live in separate fields of the spec but share one key in the dict;
    // variableFromPython makes the same choice by kind, so the two must change together.
    if (v.kind == cli::VariableKind::String)
        d["values"] = v.strings;
    else
        d["values"] = v.values;
    // The start takes the Python type of its kind. An integer variable's start is held as a
    // double, so 3.0 is handed over as the int 3.
    if (!v.hasStart)
        d["start"] = py::none();
    else if (v.kind == cli::VariableKind::String)
        d["start"] = v.startString;
    else if (v.kind == cli::VariableKind::Integer)
        d["start"] = static_cast<long long>(v.start);
    else
        d["start"] = v.start;
    return d;
}

// Reads every key that variableToPython writes, and none is optional: a missing key raises
// KeyError. A variable without a start must therefore carry start = None rather than leave the key
// out.
cli::VariableSpec variableFromPython(const py::dict& d) {
    cli::VariableSpec v;
    v.name = d["name"].cast<std::string>();
    v.kind = kindNamed(kVariableKinds, d["kind"].cast<std::string>(), "variable");
    v.low = d["low"].cast<double>();
    v.high = d["high"].cast<double>();
    v.step = d["step"].cast<double>();
    v.relaxable = d["relaxable"].cast<bool>();
    if (v.kind == cli::VariableKind::String)
        v.strings = d["values"].cast<std::vector<std::string>>();
    else
        v.values = d["values"].cast<std::vector<double>>();
    // Held as a generic object first, because None has to be recognised before a cast to string or
    // double is tried; the cast would raise on it.
    const py::object start = d["start"];
    v.hasStart = !start.is_none();
    if (v.hasStart && v.kind == cli::VariableKind::String)
        v.startString = start.cast<std::string>();
    else if (v.hasStart)
        v.start = start.cast<double>();
    return v;
}

// A constraint: a dict of name, kind ("lower": response >= bound, "upper": response <= bound,
// "equal") and bound.
cli::ConstraintSpec constraintFromPython(const py::dict& d) {
    cli::ConstraintSpec c;
    c.name = d["name"].cast<std::string>();
    c.kind = kindNamed(kBoundKinds, d["kind"].cast<std::string>(), "constraint");
    c.bound = d["bound"].cast<double>();
    return c;
}

// List order is kept, so position i in the Python list is variable i of the problem. Objective,
// command and constraint formulas are not set here: in a run the responses come from the evaluate
// callback.
cli::ProblemSpec specFromPython(const py::list& variables, const py::list& constraints) {
    cli::ProblemSpec spec;
    for (const py::handle v : variables)
        spec.variables.push_back(variableFromPython(v.cast<py::dict>()));
    for (const py::handle c : constraints)
        spec.constraints.push_back(constraintFromPython(c.cast<py::dict>()));
    return spec;
}

// The variable and constraint dicts have the keys specFromPython reads, so they can be passed on
// to run unchanged; the additional "formula" key is ignored there.
py::dict problemFileToPython(const std::string& path) {
    const cli::ProblemSpec spec = cli::loadProblemFile(path);
    py::list variables, constraints;
    for (const cli::VariableSpec& v : spec.variables) variables.append(variableToPython(v));
    for (const cli::ConstraintSpec& c : spec.constraints) {
        // A new dict for each constraint: the list stores references, so one dict reused across
        // the loop would make every entry show the last constraint.
        py::dict d;
        d["name"] = c.name;
        d["kind"] = nameOf(kBoundKinds, c.kind);
        d["bound"] = c.bound;
        d["formula"] = c.formula;
        constraints.append(d);
    }
    py::dict problem;
    problem["variables"] = variables;
    problem["constraints"] = constraints;
    problem["objective"] = spec.objective;
    problem["command"] = spec.command;
    return problem;
}

py::list methodsToPython() {
    py::list list;
    for (const cli::MethodSpec& m : cli::methods()) {
        py::list parameters;
        for (const cli::ParameterSpec& p : m.parameters) parameters.append(p.name);
        py::dict d;
        d["name"] = m.name;
        d["description"] = m.description;
        d["parameters"] = parameters;
        d["regular_ends"] = m.normalEnds;
        d["handles_discrete"] = m.handlesDiscrete;
        // True when the method has a working-directory setter, the same test run uses before it
        // passes a directory on.
        d["keeps_files"] = static_cast<bool>(m.setWorkingDirectory);
        list.append(d);
    }
    return list;
}

// The responses of a runner's problem file, by its formulas or its program, one design at a
// time: a row of numbers in, (values, valid) out.
class FileResponses {
   public:
    // Both members are initialised from the parameter, and the spec has to be loaded before the
    // body can choose an evaluator from it. An unreadable or invalid file thus fails at
    // construction, not at the first call.
    explicit FileResponses(const std::string& path) : path(path), spec(cli::loadProblemFile(path)) {
        if (spec.usesCommand())
            evaluator = std::make_unique<cli::CommandEvaluator>(spec, 0.0);
        else
            evaluator = std::make_unique<cli::FormulaEvaluator>(spec, 1);
    }

    // The array type converts its argument to contiguous doubles, so a list of numbers works as
    // well and row.data() can be read as n consecutive values.
    py::tuple operator()(
        const py::array_t<double, py::array::c_style | py::array::forcecast>& row) {
        const std::size_t n = spec.variables.size();
        // With 3 variables a shape of (3,) is accepted, while (1, 3) and (4,) are refused. The
        // dimension is tested first because shape(0) does not exist for a scalar.
        if (row.ndim() != 1 || static_cast<std::size_t>(row.shape(0)) != n)
            throw py::value_error("expected one value per variable");
        cli::Design design;
        design.numbers.assign(row.data(), row.data() + n);
        // Entries of variables that are not strings stay null; the loop below fills in the others.
        design.strings.assign(n, nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            const std::vector<std::string>& strings = spec.variables[i].strings;
            if (spec.variables[i].kind != cli::VariableKind::String) continue;
            // A string variable is given in the row as an index into its list of values, in the
            // order of the problem file.
            const double index = design.numbers[i];
            // Written as a negated conjunction so that NaN is refused too. With 3 strings, indices
            // from 0 up to but not including 3 pass; a fraction is truncated by the cast below, so
            // 1.7 picks entry 1.
            if (!(index >= 0 && index < static_cast<double>(strings.size())))
                throw py::value_error("string variable " + spec.variables[i].name +
                                      ": no value of that index");
            // The pointer refers to the string inside spec, not to a copy, so it stays valid for
            // the evaluation as long as spec is not modified.
            design.strings[i] = strings[static_cast<std::size_t>(index)].c_str();
        }
        cli::Responses responses;
        // One response for the objective and one for each constraint. Validity starts at 0, so a
        // response the evaluator does not mark counts as invalid.
        responses.values.assign(spec.constraints.size() + 1, 0.0);
        responses.valid.assign(spec.constraints.size() + 1, 0);
        if (spec.usesCommand()) {
            // The program runs in a process of its own: other threads may go on meanwhile.
            py::gil_scoped_release release;
            evaluator->evaluate(design, responses, 0);
        } else {
            // The GIL stays held here, so formula evaluations called from several Python threads
            // take turns.
            evaluator->evaluate(design, responses, 0);
        }
        // Without a base object the array copies the data, so the result outlives the local
        // responses.
        py::array_t<double> values(static_cast<py::ssize_t>(responses.values.size()),
                                   responses.values.data());
        py::array_t<bool> valid(static_cast<py::ssize_t>(responses.valid.size()));
        for (std::size_t r = 0; r < responses.valid.size(); ++r)
            valid.mutable_at(static_cast<py::ssize_t>(r)) = responses.valid[r] != 0;
        return py::make_tuple(values, valid);
    }

    // Public because the pickling code at the end of the module reads it: the path is the whole
    // pickled state.
    const std::string path;

   private:
    cli::ProblemSpec spec;
    std::unique_ptr<cli::DesignEvaluator> evaluator;
};

// libf2c keeps its units and the state of a formatted write in globals. NLPQL writes its whole
// report through them, so its runs go one at a time and exclude the runs of the mixed-integer
// method, which writes a line there now and then (each under the library's own lock, so those
// runs may overlap one another). A run started from inside the evaluation of such a run (same
// thread) would wait for itself, so it is refused.
enum class F2cUse { None, Shared, Exclusive };

// Matches method names literally, so a renamed method, or a new one that uses libf2c, has to be
// entered here; any other name runs without the lock.
F2cUse f2cUseOf(const std::string& method) {
    if (method == "nlpql") return F2cUse::Exclusive;
    if (method == "mip") return F2cUse::Shared;
    return F2cUse::None;
}

// A function-local static is created once, on first use, even when several threads arrive
// together, so all runs share one lock.
std::shared_mutex& f2cRunLock() {
    static std::shared_mutex lock;
    return lock;
}

// One flag per thread: it tells a nested run, which would deadlock, from a run on another thread,
// which may simply wait its turn.
thread_local bool insideF2cRun = false;

// Holds a run's turn on the lock for the lifetime of the object, and marks the thread meanwhile.
class F2cTurn {
   public:
    // Both guards are built with defer_lock, so neither holds the mutex until the use is known; at
    // most one is locked, and its own destructor unlocks it.
    explicit F2cTurn(F2cUse use)
        : exclusive(f2cRunLock(), std::defer_lock), shared(f2cRunLock(), std::defer_lock) {
        if (use == F2cUse::None) return;
        if (use == F2cUse::Exclusive)
            exclusive.lock();
        else
            shared.lock();
        insideF2cRun = true;
    }
    ~F2cTurn() {
        // The flag is cleared only by a turn that took the lock. A run of an unlocked method
        // nested inside an nlpql run therefore leaves the outer run's mark in place.
        if (exclusive.owns_lock() || shared.owns_lock()) insideF2cRun = false;
    }

   private:
    std::unique_lock<std::shared_mutex> exclusive;
    std::shared_lock<std::shared_mutex> shared;
};

// unique_ptr does not call its deleter for null, so a failed tmpfile never reaches fclose.
struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Works in a fixed order: build the problem and the method, configure, check, run, collect.
// Rejected input raises a ValueError before the run starts, whereas the way a finished run ended
// is reported as a status in the returned dict.
py::dict run(const py::list& variables,
             const py::list& constraints,
             const std::string& methodName,
             const std::vector<std::string>& assignments,
             py::object evaluate,
             py::object onIteration,
             const std::string& workingDirectory,
             int timeLimit) {
    const cli::MethodSpec* methodSpec = cli::findMethod(methodName);
    if (methodSpec == nullptr) throw py::value_error("unknown method \"" + methodName + "\"");
    const cli::ProblemSpec spec = specFromPython(variables, constraints);
    // Destroyed in reverse order: the method before the caller and the problem.
    std::unique_ptr<OptOptimizationProblem> problem(spec.createProblem());
    PythonCaller caller(spec, std::move(evaluate), std::move(onIteration));
    std::unique_ptr<OptBaseMethod> method(methodSpec->create(&caller, problem.get()));
    if (method == nullptr) throw std::bad_alloc();
    // The method needs the caller at creation and the caller needs the method, so the second link
    // can only be made once both exist.
    caller.setMethod(method.get());
    // The method logs into a scratch stream, from which its messages are quoted.
    std::unique_ptr<FILE, CloseFile> log(std::tmpfile());
    if (log == nullptr) throw std::runtime_error("cannot create a scratch file for the method log");
    method->setLogFile(log.get());
    method->setTimeLimit(timeLimit);
    // A directory given for a method without this setter is ignored, and an empty one leaves the
    // method's setting untouched.
    if (methodSpec->setWorkingDirectory && !workingDirectory.empty()) {
        // The log position before a step is remembered, so that an error quotes what that step
        // wrote and not an older message.
        const long before = std::ftell(log.get());
        if (const int code =
                methodSpec->setWorkingDirectory(method.get(), workingDirectory.c_str()))
            throw py::value_error("working directory " + workingDirectory + ": " +
                                  cli::lastMethodMessage(log.get(), before) + " (status " +
                                  std::to_string(code) + ")");
    }
    try {
        cli::applyParameters(*methodSpec, method.get(), assignments,
                             static_cast<int>(spec.variables.size()), log.get());
    } catch (const cli::ParameterError& error) {
        throw py::value_error(std::string("option ") + error.what());
    }
    const long beforeCheck = std::ftell(log.get());
    // A nonzero code stops here, before any lock is taken. If the method logged nothing, the text
    // falls back to: problem check failed (status 12), for a code of 12.
    if (const int code = method->check()) {
        const std::string message = cli::lastMethodMessage(log.get(), beforeCheck);
        throw py::value_error("the method " + methodName + " refused the problem: " +
                              (message.empty() ? "problem check failed" : message) + " (status " +
                              std::to_string(code) + ")");
    }
    const F2cUse f2cUse = f2cUseOf(methodName);
    // Must come before the turn is taken: locking a shared_mutex again on the thread that holds it
    // is undefined and typically hangs.
    if (f2cUse != F2cUse::None && insideF2cRun)
        throw py::value_error(
            "the methods nlpql and mip cannot run inside the evaluation of a "
            "run of either: they share libf2c's process-wide state");
    const long runStart = std::ftell(log.get());
    int status = 0;
    {
        // The GIL is released before waiting for the turn. Otherwise a waiting thread would keep
        // it while the running method needs it for its Python callbacks, and neither could go on.
        // Destruction is in reverse, so the turn is given up before the GIL is taken back.
        py::gil_scoped_release release;
        const F2cTurn turn(f2cUse);
        status = method->run();
    }
    // Placed after the block because raising a Python exception needs the GIL; if this throws, no
    // result is built.
    caller.rethrowPending();

    py::dict result;
    result["status"] = status;
    result["message"] = cli::lastMethodMessage(log.get(), runStart);
    result["nit"] = method->getNumberOfIterations();
    result["nfev"] = caller.getNumberOfDesignsEvaluated();
    result["regular_end"] = methodSpec->isRegularEnd(status);
    // A run that ended before its first evaluation has no best design.
    OptMethodBatch* bestBatch = method->getResult();
    // Both conditions are needed, since design 0 is read below and an empty batch has none.
    if (bestBatch != nullptr && bestBatch->getNumberOfDesigns() > 0) {
        const cli::Design best = cli::readDesign(spec, bestBatch, 0);
        result["x"] =
            py::array_t<double>(static_cast<py::ssize_t>(best.numbers.size()), best.numbers.data());
    } else {
        result["x"] = py::none();
    }
    return result;
}

}  // namespace

}  // namespace varno::python

PYBIND11_MODULE(_core, module) {
    using namespace varno::python;
    namespace cli = varno::cli;
    module.doc() = "The varno library's methods and the runner's problem files.";
    // Exceptions of other types leave the lambda again, and pybind11 passes them to the next
    // translator.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const cli::ProblemFileError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const cli::FormulaError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    module.def("methods", &methodsToPython,
               "The methods: name, description, parameter names, regular end codes, whether it "
               "handles discrete variables as such.");
    module.def("load_problem", &problemFileToPython, py::arg("path"),
               "Reads a runner's problem file: variables, constraints, objective, command.");
    // The names follow the parameter order of run and form its keyword interface. None has a
    // default, so the Python caller has to supply all eight.
    module.def("run", &run, py::arg("variables"), py::arg("constraints"), py::arg("method"),
               py::arg("assignments"), py::arg("evaluate"), py::arg("on_iteration"),
               py::arg("working_directory"), py::arg("time_limit"),
               "Runs a method. evaluate(rows) -> (values, valid) or None to stop; "
               "on_iteration(iteration, evaluations, line, best_row, best_objective) -> stop.");
    // Pickling stores only the path, and unpickling loads the file again and builds a new
    // evaluator. This lets the object travel to worker processes, provided the path also resolves
    // there.
    py::class_<FileResponses>(module, "FileResponses")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def("__call__", &FileResponses::operator(), py::arg("row"))
        .def(py::pickle(
            [](const FileResponses& r) { return py::make_tuple(r.path); },
            [](const py::tuple& state) { return FileResponses(state[0].cast<std::string>()); }));
}
