/*
 * Runs the NLPQL method on small analytic problems and checks what a user can observe: return
 * codes, evaluation counts, log text and the returned design. A test builds a problem, wraps a
 * lambda in a `FunctionCaller`, creates the method on both and calls `check` or `run`. The method
 * then calls back with batches that the lambda fills. `LogCapture` must be handed over with
 * `setLogFile` before the call under test, and its lines are searched afterwards, with
 * `reportValue` and `reportNumbers` reading figures out of the solver's report. Some cases go
 * through `hs::solve` instead, which does the same wiring for the shared problem set.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/OptMethodCaller.h"
#include "methods/sqp/OptMethodNLPQL.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblem.h"
#include "tests/sqp/hs_runner.h"
#include "tests/sqp/report_unit.h"

namespace {

using Responses = std::function<void(
    const std::vector<double>& x, std::vector<double>& r, std::vector<char>& failed)>;
using Derivatives =
    std::function<void(const std::vector<double>& x, std::vector<std::vector<double>>& dr)>;

// Evaluates the designs of a batch with a function of the variable values and records the
// size of every batch.
class FunctionCaller : public OptMethodCaller {
   public:
    // `responses` counts the objective as well, so it is one more than the number of constraints:
    // two constraints in `Hs035` need three responses.
    FunctionCaller(int n, int responses, Responses f) : n_(n), responses_(responses), f_(f) {}
    // The function sees one design at a time and knows nothing of batches, so the same lambda
    // serves the start, difference points and parallel trial steps. Only the recorded sizes tell
    // these apart.
    int evaluate(OptMethodBatch* batch) override {
        sizes.push_back(batch->getNumberOfDesigns());
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            // Values and failure flags start afresh for each design. A function that sets nothing
            // reports value 0 and no failure, and a flag raised for one design cannot carry over
            // to the next.
            std::vector<double> x(n_), r(responses_, 0.0);
            std::vector<char> failed(responses_, 0);
            for (int i = 0; i < n_; ++i) x[i] = *batch->doubleValue(i, d);
            f_(x, r, failed);
            for (int k = 0; k < responses_; ++k) {
                *batch->responseValue(k, d) = r[k];
                *batch->responseStatus(k, d) = failed[k];
            }
        }
        // The limit counts batches, not designs, and the batch that reaches it is still filled in
        // before 1 is returned. With `stopAfter` = 3 the first two calls return 0 and the third
        // returns 1, which the run reports as status 16.
        return stopAfter > 0 && int(sizes.size()) >= stopAfter ? 1 : 0;
    }
    // Derivatives come back in the response slots of the same batch, with the design index reused
    // as the variable index: entry (k, i) is the derivative of response k by variable i. The point
    // itself is read from design 0.
    int evaluateGradients(OptMethodBatch* batch) override {
        // Counted before the refusal below, so a call that ends in an error is included.
        ++gradientCalls;
        // Without a derivative function the call fails. This is how the "no derivatives" case
        // brings about an interrupted run.
        if (!derivatives) return 1;
        std::vector<double> x(n_);
        for (int i = 0; i < n_; ++i) x[i] = *batch->doubleValue(i, 0);
        // Preset to zero, so a derivative function that leaves `dr` alone yields zero derivatives
        // instead of a failed call.
        std::vector<std::vector<double>> dr(responses_, std::vector<double>(n_, 0.0));
        derivatives(x, dr);
        for (int k = 0; k < responses_; ++k) {
            for (int i = 0; i < n_; ++i) *batch->responseValue(k, i) = dr[k][i];
        }
        return 0;
    }
    // One entry per call of `evaluate`, in call order. Tests use it to tell which phase of the run
    // a batch belonged to.
    std::vector<int> sizes;
    int gradientCalls = 0;
    // Number of the batch whose evaluation asks the run to stop; 0 never stops it.
    int stopAfter = 0;
    Derivatives derivatives;

   private:
    int n_, responses_;
    Responses f_;
};

// hs035 in the library's terms: x in [0, 10]^3 starting at 0.5, response 1 = x1 + x2 + 2 x3
// with an upper bound 3, response 2 = x1 with a lower bound 0 (inactive at the solution).
struct Hs035 {
    std::unique_ptr<OptOptimizationProblem> problem{createOptimizationProblem(3, 2)};
    FunctionCaller caller{
        3, 3, [](const std::vector<double>& x, std::vector<double>& r, std::vector<char>&) {
            r[0] = 9.0 - 8.0 * x[0] - 6.0 * x[1] - 4.0 * x[2] + 2.0 * x[0] * x[0] +
                   2.0 * x[1] * x[1] + x[2] * x[2] + 2.0 * x[0] * x[1] + 2.0 * x[0] * x[2];
            // At the solution (4/3, 7/9, 4/9) this is 12/9 + 7/9 + 8/9 = 3, so the upper bound is
            // active there and the solver has to find a constrained minimum.
            r[1] = x[0] + x[1] + 2.0 * x[2];
            r[2] = x[0];
        }};
    // Built from raw pointers to the problem and the caller. As the last member it is destroyed
    // first, so neither pointer dangles while the method exists. Keep it below them.
    std::unique_ptr<OptMethodNLPQL> method;
    Hs035() {
        // The start is feasible: 0.5 + 0.5 + 2 * 0.5 = 2 lies below the bound 3.
        for (int i = 0; i < 3; ++i)
            problem->setVariable(i, createOptMethodVarDoubleLowHigh(0.0, 10.0, 0.5));
        problem->setConstraint(0, createOptMethodHighConstraint(3.0));
        problem->setConstraint(1, createOptMethodLowConstraint(0.0));
        method.reset(createOptMethodNLPQL(&caller, problem.get()));
    }
    // Reads design 0 of the result batch without a null test, so call it only after a run that has
    // produced a result.
    std::vector<double> result() {
        OptMethodBatch* batch = method->getResult();
        std::vector<double> x;
        for (int i = 0; i < 3; ++i) x.push_back(*batch->doubleValue(i, 0));
        return x;
    }
};

// Captures the method log in a file of a fresh directory, which is also the temporary
// directory of the run.
class LogCapture {
   public:
    // `dir_` is declared before `path_` and is therefore constructed first, which makes its path
    // usable in this initializer. Reordering the members would break that.
    LogCapture() : path_(dir_.path() + "/log.txt") {
        // The old value is copied into a string before `setenv` is called, because the pointer
        // from `getenv` may not survive a change of the variable. `hadTmp_` keeps an unset
        // variable apart from one set to an empty string, so that the destructor can restore
        // either state.
        const char* old = getenv("TMPDIR");
        hadTmp_ = old != nullptr;
        if (hadTmp_) oldTmp_ = old;
        // A subdirectory of its own keeps log.txt out of the listing, so `temporaryFiles` sees
        // only what the run left behind.
        tmp_ = dir_.path() + "/tmp";
        std::error_code error;
        // The overload with an error code reports trouble by its return value instead of throwing.
        // A non-fatal failure is recorded because googletest's fatal assertions cannot be used in
        // a constructor.
        if (!std::filesystem::create_directory(tmp_, error)) ADD_FAILURE() << tmp_;
        setenv("TMPDIR", tmp_.c_str(), 1);
        file_ = std::fopen(path_.c_str(), "w");
    }
    // The environment belongs to the whole process, so it has to be put back before the next test.
    // This body runs before `dir_` is destroyed, so the file is closed while its directory still
    // exists.
    ~LogCapture() {
        if (file_ != nullptr) std::fclose(file_);
        if (hadTmp_) {
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    // The capture keeps ownership and closes the file itself; users pass the pointer on but must
    // not close it.
    FILE* file() const { return file_; }
    // Changes only the environment. `temporaryFiles` goes on listing the original directory, and
    // the destructor still restores the value found at construction.
    void pointTemporaryDirectoryAt(const std::string& path) { setenv("TMPDIR", path.c_str(), 1); }
    std::vector<std::string> lines() {
        // Text still in the stream's buffer would be missing from the file. Reading through a
        // second stream leaves the writing position alone, so more can be logged after this call.
        std::fflush(file_);
        FILE* in = std::fopen(path_.c_str(), "r");
        std::string text;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
        std::fclose(in);
        return sqptest::lines(text);
    }
    // Entries of the temporary directory.
    std::vector<std::string> temporaryFiles() const {
        // A directory that cannot be opened also gives an empty list; the constructor has already
        // recorded a failure if it could not create it.
        std::vector<std::string> names;
        DIR* d = opendir(tmp_.c_str());
        if (d == nullptr) return names;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
        return names;
    }

   private:
    sqptest::TempDir dir_;
    std::string path_, tmp_, oldTmp_;
    bool hadTmp_ = false;
    FILE* file_ = nullptr;
};

// The value of the first report line that starts with `label`, read as a number.
double reportValue(const std::vector<std::string>& lines,
                   const std::string& label,
                   int offset = 0) {
    // With offset 0 the number follows the label on its own line. Otherwise the line that many
    // places below is parsed from its beginning, which suits arrays printed under their heading.
    // Only the first number is returned.
    const int at = sqptest::find(lines, label);
    // NaN compares unequal to everything, so a missing label makes the caller's comparison fail,
    // where a 0 might pass by chance.
    if (at < 0) return std::nan("");
    std::string text =
        offset == 0 ? lines[at].substr(lines[at].find(label) + label.size()) : lines[at + offset];
    // `strtod` does not know the Fortran exponent letter and would stop at it: 0.15D+01 would read
    // as 0.15 instead of 1.5.
    for (char& ch : text) {
        if (ch == 'D') ch = 'E';
    }
    return std::strtod(text.c_str(), nullptr);
}

// Returns a copy, so a case table can hold the problem by value. An unknown name records a failure
// but still yields a usable problem, since a function with a return value cannot use a fatal
// assertion.
hs::Problem testProblem(const char* name) {
    for (const hs::Problem& p : hs::benchmarkProblems()) {
        if (std::string(p.name) == name) return p;
    }
    ADD_FAILURE() << "no test problem " << name;
    return hs::problems().front();
}

TEST(NlpqlParameters, SettersStoreValidateAndReport) {
    struct Case {
        const char* name;
        std::function<int(OptMethodNLPQL&)> set;
        int code;
        // An empty message means that the log text is not compared for this case.
        const char* message;
    } cases[] = {
        {"gradient -1", [](OptMethodNLPQL& m) { return m.setGradientMethod(-1); }, 44,
         "NLPQL: Invalid gradient method"},
        {"gradient 3", [](OptMethodNLPQL& m) { return m.setGradientMethod(3); }, 44, ""},
        {"gradient 2", [](OptMethodNLPQL& m) { return m.setGradientMethod(2); }, 0, ""},
        {"parallel 0", [](OptMethodNLPQL& m) { return m.setNumberOfParallelCalculations(0); }, 45,
         "NLPQL: Invalid number parallel calculations for line search"},
        // Trial-point arrays of (n + 1) x L doubles whose size would not fit 32 bits.
        {"parallel 2^30",
         [](OptMethodNLPQL& m) { return m.setNumberOfParallelCalculations(1 << 30); }, 45, ""},
        {"parallel 1000", [](OptMethodNLPQL& m) { return m.setNumberOfParallelCalculations(1000); },
         0, ""},
        {"accuracy 1.5", [](OptMethodNLPQL& m) { return m.setAccuracy(1.5); }, 46,
         "NLPQL: Invalid accuracy"},
        {"accuracy -1e-9", [](OptMethodNLPQL& m) { return m.setAccuracy(-1e-9); }, 46, ""},
        {"accuracy 0", [](OptMethodNLPQL& m) { return m.setAccuracy(0.0); }, 0, ""},
        {"accuracy 1", [](OptMethodNLPQL& m) { return m.setAccuracy(1.0); }, 0, ""},
        // A NaN accuracy never lets the optimality test pass.
        {"accuracy NaN", [](OptMethodNLPQL& m) { return m.setAccuracy(std::nan("")); }, 46, ""},
        {"line searches 0", [](OptMethodNLPQL& m) { return m.setMaximumNumberOfLineSearches(0); },
         47, "NLPQL: Invalid maximum number of line searches"},
        {"line searches 51", [](OptMethodNLPQL& m) { return m.setMaximumNumberOfLineSearches(51); },
         0, ""},
        {"iterations 0", [](OptMethodNLPQL& m) { return m.setMaximumNumberOfIterations(0); }, 48,
         "NLPQL: Invalid maximum number of iterations"},
        {"delta index 3", [](OptMethodNLPQL& m) { return m.setDelta(3, 0.1); }, 3,
         "NLPQL: Invalid variable index 3"},
        {"delta index -1", [](OptMethodNLPQL& m) { return m.setDelta(-1, 0.1); }, 3, ""},
        {"delta 0", [](OptMethodNLPQL& m) { return m.setDelta(0, 0.0); }, 50,
         "NLPQL: Invalid delta"},
        {"delta 0.6", [](OptMethodNLPQL& m) { return m.setDelta(1, 0.6); }, 50, ""},
        {"delta 0.5", [](OptMethodNLPQL& m) { return m.setDelta(2, 0.5); }, 0, ""},
        // A NaN step makes every difference quotient of that variable NaN: the variable would
        // never move and the run could still report convergence.
        {"delta NaN", [](OptMethodNLPQL& m) { return m.setDelta(0, std::nan("")); }, 50, ""},
    };
    for (const Case& c : cases) {
        // A new method for each case, because a rejected value stays stored and would make `check`
        // fail in the cases after it.
        Hs035 h;
        LogCapture log;
        h.method->setLogFile(log.file());
        EXPECT_EQ(c.set(*h.method), c.code) << c.name;
        // An invalid value stays stored: check fails with the same code until it is replaced.
        if (c.code != 0 && c.code != 3) {
            EXPECT_EQ(h.method->check(), c.code) << c.name;
        } else {
            // Code 3 refuses the index, not the value. No variable's step has changed, so the
            // settings are still valid and `check` passes.
            EXPECT_EQ(h.method->check(), 0) << c.name;
        }
        if (*c.message != '\0') {
            // Only the first line is compared, since `check` has also run by now and may have
            // logged the same error again.
            const std::vector<std::string> lines = log.lines();
            ASSERT_FALSE(lines.empty()) << c.name;
            EXPECT_EQ(lines[0], c.message) << c.name;
        }
    }
    Hs035 h;
    EXPECT_EQ(h.method->setDelta(0, 0.6), 50);
    // `run` applies the same validation and ends with the setter's code, so a caller who ignored
    // the setter's return value still learns of the bad step. Setting a valid step for the same
    // variable clears the error.
    EXPECT_EQ(h.method->run(), 50);
    EXPECT_EQ(h.method->setDelta(0, 0.5), 0);
    EXPECT_EQ(h.method->check(), 0);
}

// Each problem has two defects, an unsupported kind for variable 2 and no variable 1 at all.
// Getting 51 with exactly one log line shows that the kinds are tested first and that the check
// stops there.
TEST(NlpqlCheck, VariableKindsComeFirst) {
    struct Case {
        const char* name;
        std::function<OptMethodVar*()> third;
        const char* message;
    } cases[] = {
        {"integer", [] { return createOptMethodVarInt(0, 5, false); },
         "NLPQL: Invalid variable type for variable 2"},
        {"stepped", [] { return createOptMethodVarDoubleStepped(0.0, 1.0, 0.25, false); },
         "NLPQL: Invalid variable range for variable 2"},
        {"list",
         [] {
             // Static, so the array outlives the factory call whether or not the variable copies
             // it.
             static double values[] = {1.0, 2.0, 3.0};
             return createOptMethodVarDoubleList(3, values, false);
         },
         "NLPQL: Invalid variable range for variable 2"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(3, 0));
        problem->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.0));
        problem->setVariable(2, c.third());  // variable 1 is missing: the problem check's job
        // The function can be empty because this test calls only `check`, never `run`.
        FunctionCaller caller(
            3, 1, [](const std::vector<double>&, std::vector<double>&, std::vector<char>&) {});
        std::unique_ptr<OptMethodNLPQL> method(createOptMethodNLPQL(&caller, problem.get()));
        LogCapture log;
        method->setLogFile(log.file());
        EXPECT_EQ(method->check(), 51) << c.name;
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0], c.message) << c.name;
    }
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(1, 0));
    std::unique_ptr<OptMethodNLPQL> noCaller(createOptMethodNLPQL(nullptr, nullptr));
    // Caller and problem are both absent here and the code is the caller's, so the caller is
    // tested before the problem. With a caller present, the missing problem gives 10.
    EXPECT_EQ(noCaller->check(), 9);
    FunctionCaller caller(
        1, 1, [](const std::vector<double>&, std::vector<double>&, std::vector<char>&) {});
    std::unique_ptr<OptMethodNLPQL> noProblem(createOptMethodNLPQL(&caller, nullptr));
    EXPECT_EQ(noProblem->check(), 10);
    // Without a problem there is no design to return, so users of `getResult` have to allow for
    // null.
    EXPECT_EQ(noProblem->getResult(), nullptr);
}

TEST(NlpqlRun, EvaluationCountsOfTheDerivativeMethods) {
    // One iteration: the start, its derivatives, and the solver ends at once with 53.
    struct Case {
        int gradientMethod;
        // Counts designs, not batches. For three variables forward differences add 3 points and
        // central differences 2 * 3 = 6, while a call for the caller's own derivatives adds
        // nothing.
        int evaluations;
        int gradientCalls;
    } cases[] = {{0, 1 + 3, 0}, {1, 1 + 6, 0}, {2, 1, 1}};
    for (const Case& c : cases) {
        Hs035 h;
        // Does nothing, so the derivatives stay zero, but it must be set: without it
        // `evaluateGradients` returns 1 and the run would end with 16 instead of 53.
        h.caller.derivatives = [](const std::vector<double>&, std::vector<std::vector<double>>&) {};
        h.method->setGradientMethod(c.gradientMethod);
        h.method->setMaximumNumberOfIterations(1);
        EXPECT_EQ(h.method->run(), 53) << c.gradientMethod;
        EXPECT_EQ(h.method->getNumberOfEvaluations(), c.evaluations) << c.gradientMethod;
        EXPECT_EQ(h.caller.gradientCalls, c.gradientCalls) << c.gradientMethod;
        EXPECT_EQ(h.method->getNumberOfIterations(), 1);
    }
}

TEST(NlpqlRun, SolvesWithEachDerivativeMethodAndParallelSteps) {
    // The exact minimiser with the first constraint active.
    const double solution[] = {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0};
    struct Case {
        int gradientMethod;
        int parallel;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {0, 4}};
    for (const Case& c : cases) {
        Hs035 h;
        // Rows follow the response order, objective first, and each needs one entry per variable
        // because `evaluateGradients` reads `n_` of them.
        h.caller.derivatives = [](const std::vector<double>& x,
                                  std::vector<std::vector<double>>& dr) {
            dr[0] = {-8.0 + 4.0 * x[0] + 2.0 * x[1] + 2.0 * x[2], -6.0 + 4.0 * x[1] + 2.0 * x[0],
                     -4.0 + 2.0 * x[2] + 2.0 * x[0]};
            dr[1] = {1.0, 1.0, 2.0};
            dr[2] = {1.0, 0.0, 0.0};
        };
        h.method->setGradientMethod(c.gradientMethod);
        h.method->setNumberOfParallelCalculations(c.parallel);
        h.method->setMaximumNumberOfIterations(50);
        EXPECT_EQ(h.method->run(), 52) << c.gradientMethod << " " << c.parallel;
        const std::vector<double> x = h.result();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], solution[i], 1e-4) << c.gradientMethod;
        const int n = 3;
        for (size_t k = 0; k < h.caller.sizes.size(); ++k) {
            const int size = h.caller.sizes[k];
            // A batch must be the single start, a set of difference points or a line search step.
            // With forward differences and four parallel steps that means size 1 for the first
            // batch and 3 or 4 for the later ones. With the caller's derivatives no difference
            // batch is allowed, so this value is then ignored.
            const bool derivatives = c.gradientMethod == 0 ? size == n : size == 2 * n;
            EXPECT_TRUE(size == c.parallel || (k == 0 && size == 1) ||
                        (c.gradientMethod != 2 && derivatives))
                << "batch " << k << " of " << size;
        }
        if (c.gradientMethod == 2) {
            // Derivatives are requested exactly once per iteration, so rejected trial points cost
            // none.
            EXPECT_EQ(h.method->getNumberOfIterations(), h.caller.gradientCalls);
        }
    }
}

TEST(NlpqlRun, TerminationStatuses) {
    struct Case {
        const char* name;
        std::function<void(Hs035&)> setup;
        int status;
        const char* message;
    } cases[] = {
        {"converged", [](Hs035&) {}, 52, "NLPQL: Optimality conditions satisfied"},
        {"iteration limit", [](Hs035& h) { h.method->setMaximumNumberOfIterations(1); }, 53,
         "NLPQL: Maximum number of iterations reached"},
        {"line search", [](Hs035& h) { h.method->setMaximumNumberOfLineSearches(1); }, 56,
         "NLPQL: The line search could not be terminated successfully"},
        {"accuracy 0", [](Hs035& h) { h.method->setAccuracy(0.0); }, 61,
         "NLPQL: Wrong input parameter"},
        {"line searches 51", [](Hs035& h) { h.method->setMaximumNumberOfLineSearches(51); }, 61,
         "NLPQL: Wrong input parameter"},
        {"interrupted", [](Hs035& h) { h.caller.stopAfter = 3; }, 16, "NLPQL: Interrupted"},
        {"no derivatives", [](Hs035& h) { h.method->setGradientMethod(2); }, 16,
         "NLPQL: Interrupted"},
    };
    for (const Case& c : cases) {
        Hs035 h;
        c.setup(h);
        // Applied after `setup` and so overrides a limit set there. The iteration limit case
        // therefore has to be given its 1 again here. The cap of 50 keeps the other cases short.
        h.method->setMaximumNumberOfIterations(std::string(c.name) == "iteration limit" ? 1 : 50);
        LogCapture log;
        h.method->setLogFile(log.file());
        EXPECT_EQ(h.method->run(), c.status) << c.name;
        const std::vector<std::string> lines = log.lines();
        // The message is searched for anywhere in the log, because progress lines come before it
        // and the report may follow.
        EXPECT_NE(sqptest::find(lines, c.message), -1) << c.name;
        if (c.status == 61) {
            // Rejected by the solver after the start and its derivatives were evaluated.
            EXPECT_EQ(h.method->getNumberOfEvaluations(), 4) << c.name;
            EXPECT_NE(sqptest::find(lines, "*** ERROR 9: Wrong input parameter"), -1) << c.name;
        }
    }
}

TEST(NlpqlRun, LogHoldsProgressStatusAndTheReportAndNoFileRemains) {
    Hs035 h;
    LogCapture log;
    h.method->setLogFile(log.file());
    ASSERT_EQ(h.method->run(), 52);
    const std::vector<std::string> lines = log.lines();
    // The fixed opening takes four lines and the status at least one more. The assertion is fatal
    // because the lines are indexed directly below.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "NLPQL: Starting iteration 1");
    EXPECT_EQ(lines[1], "NLPQL: Starting point");
    EXPECT_EQ(lines[2], "NLPQL: Gradient calculation");
    EXPECT_EQ(lines[3], "NLPQL: Line search");
    const int status = sqptest::find(lines, "NLPQL: Optimality conditions satisfied");
    const int details = sqptest::find(lines, "NLPQL: Details of NLPQL calculation:");
    ASSERT_GT(status, 3);
    // The report's heading comes straight after the status line, with no progress line in between.
    EXPECT_EQ(details, status + 1);
    // Searching from `details` onwards proves that this text belongs to the report and not to the
    // progress lines above it.
    EXPECT_NE(sqptest::find(lines, "START OF THE SEQUENTIAL QUADRATIC PROGRAMMING", details), -1);
    EXPECT_NE(sqptest::find(lines, "Number of calls of QP solver:  NQL   =", details), -1);
    // Every progress line comes before the report.
    EXPECT_EQ(sqptest::find(lines, "NLPQL: ", details + 1), -1);
    // The report reaches the log by way of a file in the temporary directory, which has to be
    // removed by the time the run returns.
    EXPECT_TRUE(log.temporaryFiles().empty());
}

// The numbers of one report line, in the report's D exponent notation.
std::vector<double> reportNumbers(const std::string& line) {
    // Works on a copy so that the exponent letters can be replaced: " 0.5D+00 -0.12D+01" gives 0.5
    // and -1.2.
    std::string text = line;
    for (char& ch : text) {
        if (ch == 'D') ch = 'E';
    }
    std::vector<double> values;
    const char* p = text.c_str();
    char* end = nullptr;
    // `strtod` leaves `end` at `p` when it finds no number, which ends the loop at the end of the
    // line or at the first other text. Callers must cut off a leading label first, or the result
    // is empty.
    for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
        values.push_back(v);
        p = end;
    }
    return values;
}

// min x + y on the circle x^2 + y^2 = 2, with an inactive x <= 5 stated first: the solver
// takes the equality as its first row. In its units (x = 2 t, objective scale 2) the
// Lagrangian's stationarity at t = (-1/2, -1/2) gives the equality the multiplier -1/2, a
// sign no inequality could carry; the inequality's residual is (5 - x) / 5 = 1.2.
TEST(NlpqlRun, EqualityIsTheSolversLeadingEqualityRow) {
    // Moving the equality to the front affects derivatives as well as values. Method 0 tests this
    // with difference quotients, method 2 with rows that the caller delivers in the problem's own
    // order.
    for (int gradientMethod : {0, 2}) {
        SCOPED_TRACE(gradientMethod);
        std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(2, 2));
        // The start (0.5, 1.5) has the objective 2, which is the objective scale used above, and
        // the half-width 2 of the ranges gives x = 2 t. It lies off the circle, as 0.25 + 2.25 =
        // 2.5, so the equality has to be reached during the run.
        problem->setVariable(0, createOptMethodVarDoubleLowHigh(-2.0, 2.0, 0.5));
        problem->setVariable(1, createOptMethodVarDoubleLowHigh(-2.0, 2.0, 1.5));
        problem->setConstraint(0, createOptMethodHighConstraint(5.0));
        problem->setConstraint(1, createOptMethodEqualConstraint(2.0));
        FunctionCaller caller(
            2, 3, [](const std::vector<double>& x, std::vector<double>& r, std::vector<char>&) {
                r[0] = x[0] + x[1];
                r[1] = x[0];
                r[2] = x[0] * x[0] + x[1] * x[1];
            });
        caller.derivatives = [](const std::vector<double>& x,
                                std::vector<std::vector<double>>& dr) {
            dr[0] = {1.0, 1.0};
            dr[1] = {1.0, 0.0};
            dr[2] = {2.0 * x[0], 2.0 * x[1]};
        };
        std::unique_ptr<OptMethodNLPQL> method(createOptMethodNLPQL(&caller, problem.get()));
        method->setGradientMethod(gradientMethod);
        method->setMaximumNumberOfIterations(50);
        LogCapture log;
        method->setLogFile(log.file());
        ASSERT_EQ(method->run(), 52);
        // Accuracy 1e-8 fixes the objective, and so the position along the circle only to
        // about its square root; the result, the best design evaluated, may lie anywhere
        // there that keeps within the equality's tolerance.
        constexpr double kPosition = 1e-4;
        OptMethodBatch* best = method->getResult();
        EXPECT_NEAR(*best->doubleValue(0, 0), -1.0, kPosition);
        EXPECT_NEAR(*best->doubleValue(1, 0), -1.0, kPosition);

        const std::vector<std::string> lines = log.lines();
        // The log gives the problem's constraint indices in the solver's order: constraint 1, the
        // equality, comes before constraint 0.
        EXPECT_NE(sqptest::find(lines,
                                "NLPQL: Constraints in the order of the calculation "
                                "details: 1 0"),
                  -1);
        EXPECT_NE(sqptest::find(lines, "ME     =    1"), -1);
        // The equality is active in every iteration.
        int active = 0;
        // Visits each report line with an active-constraint count by restarting the search one
        // line further on. `active` counts the lines found, so the check after the loop fails if
        // the label never appears.
        for (int at = sqptest::find(lines, "NAC ="); at >= 0;
             at = sqptest::find(lines, "NAC =", at + 1), ++active) {
            // The 5 skips the characters of the label itself, since `reportNumbers` would stop at
            // its first letter.
            const std::vector<double> nac =
                reportNumbers(lines[at].substr(lines[at].find("NAC =") + 5));
            ASSERT_EQ(nac.size(), 1u) << lines[at];
            EXPECT_GE(nac[0], 1.0) << lines[at];
        }
        EXPECT_GT(active, 0);

        // The searches for values and multipliers start from this heading, so that a similar block
        // printed earlier in the report cannot be picked up by mistake.
        const int final = sqptest::find(lines, "Final Convergence Analysis at Best Iterate");
        ASSERT_GE(final, 0);
        const int g = sqptest::find(lines, "Constraint values:             G(X)  =", final);
        const int u = sqptest::find(lines, "Approximation of multipliers:  U     =", final);
        ASSERT_GE(g, 0);
        ASSERT_GE(u, 0);
        // The report prints the numbers on the line below each label.
        const std::vector<double> residuals = reportNumbers(lines[g + 1]);
        const std::vector<double> multipliers = reportNumbers(lines[u + 1]);
        ASSERT_EQ(residuals.size(), 2u);
        // Only a lower limit, because the list may continue after the two constraint multipliers.
        ASSERT_GE(multipliers.size(), 2u);
        EXPECT_NEAR(residuals[0], 0.0, 1e-8);
        // The residual divides x by 5, so the position tolerance shrinks by the same factor: 1e-4
        // in x is 2e-5 here.
        EXPECT_NEAR(residuals[1], 1.2, kPosition / 5.0);
        EXPECT_NEAR(multipliers[0], -0.5, 1e-5);
        // An inactive constraint carries no multiplier, hence the exact comparison with zero.
        EXPECT_EQ(multipliers[1], 0.0);
    }
}

TEST(NlpqlRun, RunsWithoutTheReportWhenNoFileCanBeCreated) {
    Hs035 h;
    LogCapture log;
    // Must come after the capture is constructed, which sets the variable itself, and before the
    // run, which needs the directory for its report.
    log.pointTemporaryDirectoryAt("/nonexistent-directory-for-the-report");
    h.method->setLogFile(log.file());
    EXPECT_EQ(h.method->run(), 52);
    const std::vector<std::string> lines = log.lines();
    // `rfind` with position 0 tests only the beginning of the line, leaving the rest of the
    // message free to vary.
    EXPECT_EQ(lines[0].rfind("NLPQL: No calculation details", 0), 0u) << lines[0];
    // Losing the report must not cost the result: the heading is absent too, while the status code
    // and its message are the usual ones.
    EXPECT_EQ(sqptest::find(lines, "Details of NLPQL calculation:"), -1);
    EXPECT_NE(sqptest::find(lines, "NLPQL: Optimality conditions satisfied"), -1);
}

// The start value -250 is divided by its own magnitude and becomes -1, whereas 0.3 stays 0.3, so
// small objectives are not scaled up. The constraint gives (2 - (-1)) / 2 = 1.5 in both cases,
// whatever the objective's scale.
TEST(NlpqlRun, ObjectiveScaleInTheSolversUnits) {
    // The report's first iteration block shows F and G as the solver sees them.
    struct Case {
        const char* name;
        double objective;
        double f;
        double g;
    } cases[] = {
        {"large objective", -250.0, -1.0, 1.5},
        {"small objective", 0.3, 0.3, 1.5},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(1, 1));
        problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0, 0.5));
        problem->setConstraint(0, createOptMethodHighConstraint(2.0));  // G = (2 - r) / 2
        const Case* cp = &c;
        FunctionCaller caller(
            1, 2, [cp](const std::vector<double>& x, std::vector<double>& r, std::vector<char>&) {
                // The square vanishes at the start 0.5, so the first reported value is exactly
                // `objective` before scaling.
                r[0] = cp->objective + (x[0] - 0.5) * (x[0] - 0.5);
                r[1] = -1.0;
            });
        std::unique_ptr<OptMethodNLPQL> method(createOptMethodNLPQL(&caller, problem.get()));
        method->setMaximumNumberOfIterations(1);
        LogCapture log;
        method->setLogFile(log.file());
        EXPECT_EQ(method->run(), 53) << c.name;
        const std::vector<std::string> lines = log.lines();
        EXPECT_DOUBLE_EQ(reportValue(lines, "Function value:  F(X) ="), c.f) << c.name;
        // The constraint values stand on the line below their label, hence the offset 1.
        EXPECT_DOUBLE_EQ(reportValue(lines, "Constraints: G(X) =", 1), c.g) << c.name;
    }
}

TEST(NlpqlRun, UnconstrainedBoundedAndStartsOnBounds) {
    struct Case {
        const char* name;
        std::vector<double> start;  // empty: the standard start
    } cases[] = {
        {"hs005", {}},               // bounds only
        {"hs038", {}},               // bounds only, four variables
        {"hs045", {1, 2, 3, 4, 5}},  // every start on its upper bound
        {"hs035", {0, 0, 0}},        // every start on its lower bound
        {"hs044", {}},               // the standard start is the corner 0
    };
    for (const Case& c : cases) {
        // Taken by value, so that the start can be replaced without touching the shared problem
        // set.
        for (hs::Problem p : hs::problems()) {
            if (std::string(p.name) != c.name) continue;
            if (!c.start.empty()) p.start = c.start;
            const hs::Outcome o = hs::solve(p, 1, 1, 100, 1e-10);
            EXPECT_EQ(o.status, 52) << c.name;
            EXPECT_NEAR(o.objective, p.optimum, 1e-6 * std::max(1.0, std::fabs(p.optimum)))
                << c.name;
            // Never outside the variables' ranges, even through finite-difference points.
            for (int i = 0; i < p.n; ++i) {
                // Compared without a tolerance: a variable may lie on its bound but not beyond it
                // by even a rounding error.
                EXPECT_GE(o.x[i], p.low[i]) << c.name;
                EXPECT_LE(o.x[i], p.high[i]) << c.name;
            }
        }
    }
}

TEST(NlpqlRun, DerivativesAfterAParallelStepUseTheAcceptedPointsFailures) {
    // min (x - 0.8)^2 on [-1, 1] from -0.5 with four trial steps 1, 0.3, 0.09, 0.027 along the
    // direction 1.5 to the bound. The objective fails only in a thin band right of the start,
    // which holds the last trial point but neither the accepted full step to the bound 1 nor
    // a difference point. The derivatives at 1 must not be dropped because of that last point.
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(1, 0));
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0, -0.5));
    FunctionCaller caller(
        1, 1, [](const std::vector<double>& x, std::vector<double>& r, std::vector<char>& failed) {
            r[0] = (x[0] - 0.8) * (x[0] - 0.8);
            // The band is centred on the last trial point, -0.5 + 1.5 * 0.027 = -0.4595. The full
            // step is clearly the better point, as it lowers the objective from 1.69 to 0.04, so
            // its own status is the one that counts.
            failed[0] = std::fabs(x[0] - (-0.5 + 1.5 * 0.027)) < 1e-4;
        });
    std::unique_ptr<OptMethodNLPQL> method(createOptMethodNLPQL(&caller, problem.get()));
    method->setNumberOfParallelCalculations(4);
    EXPECT_EQ(method->run(), 52);
    EXPECT_NEAR(*method->getResult()->doubleValue(0, 0), 0.8, 1e-5);
}

TEST(NlpqlRun, NonFiniteResponsesDoNotStopOrHangTheRun) {
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(2, 1));
    // The start violates the constraint, 2.25 against the bound 1, so the run has to move right,
    // and the objective keeps pulling it towards the undefined half.
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-2.0, 2.0, -1.5));
    problem->setVariable(1, createOptMethodVarDoubleLowHigh(-2.0, 2.0, 1.5));
    problem->setConstraint(0, createOptMethodHighConstraint(1.0));
    FunctionCaller caller(
        2, 2, [](const std::vector<double>& x, std::vector<double>& r, std::vector<char>&) {
            // Undefined on the right half: NaN objective, infinite constraint.
            r[0] = x[0] > 0.2 ? std::nan("") : (x[0] - 1.0) * (x[0] - 1.0) + x[1] * x[1];
            r[1] = x[0] > 0.2 ? std::numeric_limits<double>::infinity() : x[0] * x[0];
        });
    std::unique_ptr<OptMethodNLPQL> method(createOptMethodNLPQL(&caller, problem.get()));
    method->setMaximumNumberOfIterations(30);
    const int status = method->run();
    // Which ending is reached is left open. The range still excludes 16 for an interrupted run and
    // 85 or 86 for a failed start, none of which fits a start with finite values.
    EXPECT_GE(status, 52);
    EXPECT_LE(status, 63);
    OptMethodBatch* result = method->getResult();
    ASSERT_NE(result, nullptr);
    // Points on the undefined half may be tried, but none of them may be returned as the best
    // design.
    EXPECT_LE(*result->doubleValue(0, 0), 0.2);
}

// Status 52 comes with the design the solver converged to: the known optimum, feasible under
// the problem's own constraint tolerance (1e-7 relative to a bound of 0), with one trial point
// and with several. Each case once ended with 52 and a worse design, or with a code that
// spoke of infeasibility at a feasible point.
TEST(NlpqlRun, SuccessReturnsTheConvergedFeasibleDesign) {
    // The start lies outside the disc, with g = 1.5 - 1.44 - 1 = -0.94, and the solution lies on
    // its edge. The run thus passes from infeasible points to an active constraint, and designs
    // that are feasible but worse can turn up on the way.
    const hs::Problem disc{
        "rosenbrock on a disc",
        2,
        1,
        0,
        {-1.5, -1.5},
        {1.5, 1.5},
        {-1.2, 1},
        {0.9072339585873863, 0.8227554584357738},
        0.008615650659911604,
        [](const double* x) {
            return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
        },
        [](const double* x, double* g) { g[0] = 1.5 - x[0] * x[0] - x[1] * x[1]; }};
    struct Case {
        const char* why;
        hs::Problem problem;
        int gradientMethod;
        int parallel;
    } cases[] = {
        {"converged a hair outside an active constraint", testProblem("hs100"), 0, 1},
        {"the start met the equality exactly", testProblem("hs026"), 0, 1},
        {"an earlier parallel point was feasible", disc, 0, 500},
        {"the quasi-Newton matrix turned indefinite", testProblem("hs108"), 0, 1},
        {"bounds only, two trial points", testProblem("hs001"), 1, 2},
        {"bounds only, three trial points", testProblem("hs001"), 1, 3},
        {"bounds only, four trial points", testProblem("hs001"), 1, 4},
        {"bounds only, eight trial points", testProblem("hs005"), 0, 8},
    };
    for (const Case& c : cases) {
        const hs::Problem& p = c.problem;
        const hs::Outcome o = hs::solve(p, c.gradientMethod, c.parallel, 100, 1e-8);
        EXPECT_EQ(o.status, 52) << p.name << ": " << c.why;
        // The looser 1e-5 goes with the accuracy 1e-8 used here; tests that ask for 1e-10 compare
        // to 1e-6.
        EXPECT_NEAR(o.objective, p.optimum, 1e-5 * std::max(1.0, std::fabs(p.optimum)))
            << p.name << ": " << c.why;
        // Needed beside the objective test, since a design slightly outside an active constraint
        // can have an objective just as close to the optimum.
        EXPECT_LE(o.violation, 1e-7) << p.name << ": " << c.why;
    }
}

// Without usable values or derivatives at the start the solver would see placeholders and
// zero derivatives, take a zero step and report convergence.
TEST(NlpqlRun, AFailedStartEndsWithItsOwnStatus) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const char* kStartFailed = "NLPQL: Evaluation of the starting point failed";
    const char* kDerivatives = "NLPQL: Derivatives at the starting point could not be calculated";
    // f = (x0 - 1)^2 + x1^2 on [-2, 2]^2 from (0, 0.5); response 1 = x0 + x1 at most 10.
    // One response of one evaluation is spoiled: its status set, or its value replaced.
    struct Case {
        const char* name;
        int gradientMethod;
        // Evaluation 1 is the start. With two variables, forward differences use 2 and 3, central
        // differences 2 to 5.
        int spoiledEvaluation;  // counted from 1; 0 for none
        int response;           // 0 the objective, 1 the constraint
        bool failedStatus;      // else the value becomes `value`
        double value;
        int status;
        const char* message;
        // A bad start ends the run before any difference point is evaluated, so the count is 1. A
        // bad difference point does not cut its batch short: the count is 1 + 2 = 3 for forward
        // and 1 + 4 = 5 for central differences.
        int evaluations;
    } cases[] = {
        {"objective status at the first evaluation", 0, 1, 0, true, 0.0, 85, kStartFailed, 1},
        {"NaN objective at the start", 0, 1, 0, false, kNan, 85, kStartFailed, 1},
        {"infinite objective at the start", 0, 1, 0, false, kInf, 85, kStartFailed, 1},
        {"failed constraint at the start", 0, 1, 1, true, 0.0, 85, kStartFailed, 1},
        {"forward difference point fails", 0, 2, 0, true, 0.0, 86, kDerivatives, 3},
        {"central difference point is NaN", 1, 4, 1, false, kNan, 86, kDerivatives, 5},
        // The caller's derivative of the objective by x1 is infinite.
        {"caller's derivative", 2, 0, 0, false, 0.0, 86, kDerivatives, 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(2, 1));
        problem->setVariable(0, createOptMethodVarDoubleLowHigh(-2.0, 2.0, 0.0));
        problem->setVariable(1, createOptMethodVarDoubleLowHigh(-2.0, 2.0, 0.5));
        problem->setConstraint(0, createOptMethodHighConstraint(10.0));
        // Captured by reference because `std::function` copies its target; the count then stays
        // the same one in every copy. It starts again at 0 for each case.
        int count = 0;
        const Case* cp = &c;
        FunctionCaller caller(2, 2,
                              [&count, cp](const std::vector<double>& x, std::vector<double>& r,
                                           std::vector<char>& failed) {
                                  r[0] = (x[0] - 1.0) * (x[0] - 1.0) + x[1] * x[1];
                                  r[1] = x[0] + x[1];
                                  // Counts each design and leaves all but the chosen one intact.
                                  // The count is at least 1 here, so a `spoiledEvaluation` of 0
                                  // never matches.
                                  if (++count != cp->spoiledEvaluation) return;
                                  if (cp->failedStatus) {
                                      // The value stays finite here and in the other branch the
                                      // status stays clear, so each way of signalling a failure
                                      // has to be noticed by itself.
                                      failed[cp->response] = 1;
                                  } else {
                                      r[cp->response] = cp->value;
                                  }
                              });
        // Set for every case but used only by gradient method 2, where the infinite entry is the
        // single defect.
        caller.derivatives = [=](const std::vector<double>& x,
                                 std::vector<std::vector<double>>& dr) {
            dr[0] = {2.0 * (x[0] - 1.0), kInf};
            dr[1] = {1.0, 1.0};
        };
        std::unique_ptr<OptMethodNLPQL> method(createOptMethodNLPQL(&caller, problem.get()));
        method->setGradientMethod(c.gradientMethod);
        LogCapture log;
        method->setLogFile(log.file());
        EXPECT_EQ(method->run(), c.status) << c.name;
        EXPECT_EQ(method->getNumberOfEvaluations(), c.evaluations) << c.name;
        const std::vector<std::string> lines = log.lines();
        EXPECT_NE(sqptest::find(lines, c.message), -1) << c.name;
        // The log must not claim success either, since users may read it instead of the return
        // code.
        EXPECT_EQ(sqptest::find(lines, "NLPQL: Optimality conditions satisfied"), -1) << c.name;
    }
}

TEST(NlpqlRun, ConvergenceAtAPointWithoutValuesIsNoSuccess) {
    // min x^2 on [-1, 1] from 0.9 under 1e6 (x + 0.5) <= 0: the start is so far outside that
    // the full step to -0.5 lowers the merit function even though the objective fails there
    // (it fails for every x < 0.2). Without values the derivatives there are 0, the step
    // vanishes and the solver's test passes; that must not be reported as optimality.
    std::unique_ptr<OptOptimizationProblem> problem(createOptimizationProblem(1, 1));
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0, 0.9));
    // The start misses this bound by 1e6 * 1.4 = 1.4e6, while the full step to -0.5 meets it
    // exactly. That gain outweighs anything the objective contributes.
    problem->setConstraint(0, createOptMethodHighConstraint(0.0));
    FunctionCaller caller(
        1, 2, [](const std::vector<double>& x, std::vector<double>& r, std::vector<char>& failed) {
            r[0] = x[0] * x[0];
            // The feasible points are those with x <= -0.5, all of them inside the failing region.
            // No design both satisfies the constraint and has an objective value, so 52 could not
            // be right here.
            failed[0] = x[0] < 0.2;
            r[1] = 1e6 * (x[0] + 0.5);
        });
    std::unique_ptr<OptMethodNLPQL> method(createOptMethodNLPQL(&caller, problem.get()));
    LogCapture log;
    method->setLogFile(log.file());
    EXPECT_EQ(method->run(), 56);
    const std::vector<std::string> lines = log.lines();
    // Status 56 is also used for a line search that runs out of steps; this message tells the two
    // causes apart.
    EXPECT_NE(
        sqptest::find(lines, "NLPQL: The accepted point of the line search has failed responses"),
        -1);
}

}  // namespace
