// The NLPQL method next to NLopt's SLSQP and scipy's SLSQP on the Hock-Schittkowski and
// engineering problems of tests/sqp/hock_schittkowski.h, in one run. Every solver gets
// forward-difference gradients with the step 1e-6 of the variable's range (backwards at the
// upper bound), and every distinct design evaluated (objective and all constraints at one
// point, finite-difference points included) counts as one evaluation. NLPQL runs through the
// library's public interface with its equalities as a low and a high constraint on one
// response each; both SLSQP codes get them as equalities. A problem counts as solved when the
// final point is within 1e-6 (relative, absolute near 0) of the known objective and violates
// no constraint or bound by more than 1e-6.
//
// scipy runs in a child process (nlpql_scipy.py next to this file) that asks this program for
// every value it needs, so that the problems are written once.
//
// Prints one Markdown row per problem and the summary rows; then a second table of the problems
// with equalities, NLPQL posing each equality as a low and a high constraint and as one
// equality constraint.

#include <nlopt.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/sqp/hs_runner.h"

namespace {

constexpr double kObjectiveTolerance = 1e-6;
constexpr double kViolationTolerance = 1e-6;
constexpr double kLibraryConstraintTolerance = 1e-7;
constexpr double kRelativeStep = 1e-6;  // finite-difference step, fraction of the range
constexpr double kNlpqlAccuracy = 1e-10;
constexpr int kIterations = 100;
constexpr double kSlsqpFunctionTolerance = 1e-12;
constexpr double kSlsqpStepTolerance = 1e-10;
constexpr double kSlsqpConstraintTolerance = 1e-10;
constexpr int kSlsqpEvaluationLimit = 10000;
const int kParallel[] = {1, 2, 4, 8};

bool solved(const hs::Problem& p, const std::vector<double>& x) {
    if (x.size() != size_t(p.n)) return false;
    const double error = std::fabs(p.f(x.data()) - p.optimum);
    return error <= kObjectiveTolerance * std::max(1.0, std::fabs(p.optimum)) &&
           hs::violation(p, x.data()) <= kViolationTolerance;
}

struct Result {
    bool solved = false;
    int evaluations = 0;
    int batches = 0;
    int status = 0;        // NLPQL only
    bool feasible = true;  // NLPQL: the result meets the constraints' own tolerance
};

// ---- NLPQL through the library ----

Result runNlpql(const hs::Problem& p,
                int parallel,
                hs::EqualityPosing posing = hs::EqualityPosing::kPaired) {
    const hs::Outcome o = hs::solve(p, 0, parallel, kIterations, kNlpqlAccuracy, posing);
    // Every bound of the set is 0, so the library's tolerance is absolute.
    return {solved(p, o.x), o.evaluations, o.batches, o.status,
            o.violation <= kLibraryConstraintTolerance};
}

// ---- the SLSQP codes ----

// Evaluates designs once per distinct point: the objective and the constraint callbacks ask
// for the same point separately.
class PointCache {
   public:
    explicit PointCache(const hs::Problem& p) : p_(p) {}
    const std::vector<double>& at(const double* x) {
        std::vector<double> key(x, x + p_.n);
        auto found = cache_.find(key);
        if (found != cache_.end()) return found->second;
        std::vector<double> values(1 + p_.m);
        values[0] = p_.f(x);
        if (p_.m > 0) p_.g(x, values.data() + 1);
        ++evaluations;
        return cache_.emplace(key, values).first->second;
    }
    double derivative(const double* x, int i, int k) {
        std::vector<double> xs(x, x + p_.n);
        double h = kRelativeStep * (p_.high[i] - p_.low[i]);
        if (xs[i] + h > p_.high[i]) h = -h;
        xs[i] += h;
        const double base = at(x)[k];
        return (at(xs.data())[k] - base) / h;
    }
    int evaluations = 0;

   private:
    const hs::Problem& p_;
    std::map<std::vector<double>, std::vector<double>> cache_;
};

double objective(unsigned n, const double* x, double* grad, void* data) {
    PointCache& cache = *static_cast<PointCache*>(data);
    if (grad != nullptr) {
        for (unsigned i = 0; i < n; ++i) grad[i] = cache.derivative(x, int(i), 0);
    }
    return cache.at(x)[0];
}

// NLopt wants c(x) <= 0 (inequalities) and c(x) = 0 (equalities); the set has g(x) >= 0.
struct ConstraintBlock {
    PointCache* cache;
    int first;  // 0-based index of the first constraint function of the block
    double sign;
};

void constraints(
    unsigned m, double* result, unsigned n, const double* x, double* grad, void* data) {
    const ConstraintBlock& block = *static_cast<ConstraintBlock*>(data);
    for (unsigned j = 0; j < m; ++j) {
        const int k = 1 + block.first + int(j);
        result[j] = block.sign * block.cache->at(x)[k];
        if (grad != nullptr) {
            for (unsigned i = 0; i < n; ++i)
                grad[j * n + i] = block.sign * block.cache->derivative(x, int(i), k);
        }
    }
}

Result runNlopt(const hs::Problem& p) {
    PointCache cache(p);
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, unsigned(p.n));
    nlopt_set_lower_bounds(opt, p.low.data());
    nlopt_set_upper_bounds(opt, p.high.data());
    nlopt_set_min_objective(opt, objective, &cache);
    ConstraintBlock equalities{&cache, 0, 1.0};
    ConstraintBlock inequalities{&cache, p.me, -1.0};
    std::vector<double> tolerances(p.m > 0 ? p.m : 1, kSlsqpConstraintTolerance);
    if (p.me > 0)
        nlopt_add_equality_mconstraint(opt, unsigned(p.me), constraints, &equalities,
                                       tolerances.data());
    if (p.m > p.me)
        nlopt_add_inequality_mconstraint(opt, unsigned(p.m - p.me), constraints, &inequalities,
                                         tolerances.data());
    nlopt_set_ftol_rel(opt, kSlsqpFunctionTolerance);
    nlopt_set_xtol_rel(opt, kSlsqpStepTolerance);
    nlopt_set_maxeval(opt, kSlsqpEvaluationLimit);
    std::vector<double> x = p.start;
    double f = 0.0;
    nlopt_optimize(opt, x.data(), &f);
    nlopt_destroy(opt);
    return {solved(p, x), cache.evaluations, cache.evaluations, 0};
}

// The scipy child: one line per message in both directions. This side sends a problem as
// "problem NAME n m me", then the lines of the lower bounds, upper bounds, start and
// finite-difference steps; the child answers "eval x..." with "f g..." until it sends
// "result x...". "quit" ends the child.
class ScipyChild {
   public:
    bool start(const std::string& script) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        out_ = fdopen(toChild[1], "w");
        in_ = fdopen(fromChild[0], "r");
        return out_ != nullptr && in_ != nullptr;
    }
    ~ScipyChild() {
        if (out_ != nullptr) {
            std::fputs("quit\n", out_);
            std::fclose(out_);
        }
        if (in_ != nullptr) std::fclose(in_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    Result run(const hs::Problem& p) {
        PointCache cache(p);
        std::fprintf(out_, "problem %s %d %d %d\n", p.name, p.n, p.m, p.me);
        writeLine(p.low);
        writeLine(p.high);
        writeLine(p.start);
        std::vector<double> steps;
        for (int i = 0; i < p.n; ++i) steps.push_back(kRelativeStep * (p.high[i] - p.low[i]));
        writeLine(steps);
        std::fflush(out_);
        std::vector<double> x;
        while (true) {
            std::string line;
            if (!readLine(line)) return {};
            std::vector<double> values = numbers(line);
            if (line.rfind("eval", 0) == 0) {
                writeLine(cache.at(values.data()));
                std::fflush(out_);
            } else if (line.rfind("result", 0) == 0) {
                x = values;
                break;
            } else {
                return {};
            }
        }
        return {solved(p, x), cache.evaluations, cache.evaluations, 0};
    }

   private:
    void writeLine(const std::vector<double>& values) {
        for (size_t i = 0; i < values.size(); ++i)
            std::fprintf(out_, i == 0 ? "%.17g" : " %.17g", values[i]);
        std::fputc('\n', out_);
    }
    bool readLine(std::string& line) {
        line.clear();
        int c;
        while ((c = std::fgetc(in_)) != EOF && c != '\n') line.push_back(char(c));
        return c != EOF || !line.empty();
    }
    static std::vector<double> numbers(const std::string& line) {
        std::vector<double> values;
        const char* p = line.c_str();
        while (*p != '\0' && *p != ' ') ++p;  // the keyword
        char* end = nullptr;
        for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
            values.push_back(v);
            p = end;
        }
        return values;
    }

    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    FILE* in_ = nullptr;
};

double median(std::vector<int> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t k = values.size() / 2;
    return values.size() % 2 == 1 ? values[k] : 0.5 * (values[k - 1] + values[k]);
}

struct Column {
    std::string name;
    bool batches;  // also report batches
    std::vector<Result> results;
};

std::string cell(const Result& r, bool batches) {
    char text[64];
    if (batches) {
        std::snprintf(text, sizeof text, "%d / %d", r.evaluations, r.batches);
    } else {
        std::snprintf(text, sizeof text, "%d", r.evaluations);
    }
    std::string s = text;
    if (r.status != 0) s += " (" + std::to_string(r.status) + ")";
    if (!r.solved) s += " **x**";
    return s;
}

// Prints one Markdown row per problem, the summary rows, and the successes that miss the
// optimum or the constraints.
void printTable(const std::vector<hs::Problem>& problems, const std::vector<Column>& columns) {
    std::printf("| problem |");
    for (const Column& c : columns) std::printf(" %s |", c.name.c_str());
    std::printf("\n|---|");
    for (size_t k = 0; k < columns.size(); ++k) std::printf("---:|");
    std::printf("\n");
    for (size_t i = 0; i < problems.size(); ++i) {
        std::printf("| %s |", problems[i].name);
        for (const Column& c : columns) std::printf(" %s |", cell(c.results[i], c.batches).c_str());
        std::printf("\n");
    }
    // Summary: solved count, medians over all problems and over those every solver solves.
    std::vector<bool> common(problems.size(), true);
    for (const Column& c : columns) {
        for (size_t i = 0; i < problems.size(); ++i) common[i] = common[i] && c.results[i].solved;
    }
    auto summary = [&](const char* label, auto value) {
        std::printf("| %s |", label);
        for (const Column& c : columns) std::printf(" %s |", value(c).c_str());
        std::printf("\n");
    };
    summary("solved", [&](const Column& c) {
        int count = 0;
        for (const Result& r : c.results) count += r.solved;
        return std::to_string(count) + " / " + std::to_string(problems.size());
    });
    auto medians = [&](const Column& c, bool onlyCommon) {
        std::vector<int> evaluations, batches;
        for (size_t i = 0; i < problems.size(); ++i) {
            if (onlyCommon && !common[i]) continue;
            evaluations.push_back(c.results[i].evaluations);
            batches.push_back(c.results[i].batches);
        }
        char text[64];
        if (c.batches) {
            std::snprintf(text, sizeof text, "%g / %g", median(evaluations), median(batches));
        } else {
            std::snprintf(text, sizeof text, "%g", median(evaluations));
        }
        return std::string(text);
    };
    summary("median, all problems", [&](const Column& c) { return medians(c, false); });
    int commonCount = int(std::count(common.begin(), common.end(), true));
    const std::string commonLabel = "median, the " + std::to_string(commonCount) + " solved by all";
    summary(commonLabel.c_str(), [&](const Column& c) { return medians(c, true); });
    summary("sum", [&](const Column& c) {
        long evaluations = 0, batches = 0;
        for (const Result& r : c.results) {
            evaluations += r.evaluations;
            batches += r.batches;
        }
        return c.batches ? std::to_string(evaluations) + " / " + std::to_string(batches)
                         : std::to_string(evaluations);
    });
    // A success status must come with a feasible design, and should come with the known
    // optimum: list the exceptions.
    for (const Column& c : columns) {
        for (size_t i = 0; i < problems.size(); ++i) {
            const Result& r = c.results[i];
            if (r.status == 52 && !r.feasible)
                std::printf("\n%s: status 52 on %s with an infeasible design\n", c.name.c_str(),
                            problems[i].name);
            if (r.status == 52 && !r.solved)
                std::printf("\n%s: status 52 on %s without the known optimum\n", c.name.c_str(),
                            problems[i].name);
        }
    }
}

}  // namespace

int main() {
    // A child that ends early must leave its column unsolved, not end this program.
    signal(SIGPIPE, SIG_IGN);
    const std::vector<hs::Problem> problems = hs::benchmarkProblems();
    std::vector<Column> columns;
    for (int parallel : kParallel) {
        Column column{"NLPQL L = " + std::to_string(parallel), true, {}};
        for (const hs::Problem& p : problems) column.results.push_back(runNlpql(p, parallel));
        columns.push_back(column);
    }
    Column nlopt{"NLopt SLSQP", false, {}};
    for (const hs::Problem& p : problems) nlopt.results.push_back(runNlopt(p));
    columns.push_back(nlopt);
    {
        ScipyChild child;
        Column scipy{"scipy SLSQP", false, {}};
        if (child.start(std::string(VARNO_BENCH_DIR) + "/nlpql_scipy.py")) {
            for (const hs::Problem& p : problems) scipy.results.push_back(child.run(p));
            columns.push_back(scipy);
        } else {
            std::fprintf(stderr, "scipy SLSQP not run: the child process could not be started\n");
        }
    }

    printTable(problems, columns);

    // The problems with equalities once more, each equality posed as a low and a high
    // constraint (as above) and as one equality constraint.
    std::vector<hs::Problem> equalityProblems;
    for (const hs::Problem& p : problems) {
        if (p.me > 0) equalityProblems.push_back(p);
    }
    std::vector<Column> postures;
    for (int parallel : kParallel) {
        for (const hs::EqualityPosing posing :
             {hs::EqualityPosing::kPaired, hs::EqualityPosing::kEqual}) {
            Column column{"L = " + std::to_string(parallel) +
                              (posing == hs::EqualityPosing::kPaired ? ", pairs" : ", equalities"),
                          true,
                          {}};
            for (const hs::Problem& p : equalityProblems)
                column.results.push_back(runNlpql(p, parallel, posing));
            postures.push_back(column);
        }
    }
    std::printf("\n");
    printTable(equalityProblems, postures);
    return 0;
}
