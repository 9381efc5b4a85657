// The NLPQL method against NLopt's SLSQP on the Hock-Schittkowski test set. Both get
// forward-difference gradients, and every design evaluated (objective and constraints at one
// point, finite-difference points included) counts as one evaluation. A problem counts as
// solved when the final point is within 1e-6 (relative, absolute near 0) of the known
// objective and violates no constraint or bound by more than 1e-6.
//
// NLPQL poses an equality of the set in two ways: as a low and a high constraint on two copies
// of the response (`paired`, the rows without a suffix) or as one equality constraint
// (`_equal`, registered for the problems with equalities only, where the two differ).
//
// Each benchmark reports the counters `solved` (1 or 0) and `evaluations` per problem; the
// `all` rows sum them over the set, the `equalities` rows over the problems with equalities.

#include <benchmark/benchmark.h>
#include <nlopt.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/sqp/hs_runner.h"

namespace {

bool solved(const hs::Problem& p, const std::vector<double>& x) {
    if (x.empty()) return false;
    const double error = std::fabs(p.f(x.data()) - p.optimum);
    return error <= 1e-6 * std::max(1.0, std::fabs(p.optimum)) &&
           hs::violation(p, x.data()) <= 1e-6;
}

struct Result {
    bool solved = false;
    int evaluations = 0;
};

// ---- NLPQL through the library ----

Result runNlpql(const hs::Problem& p,
                int gradientMethod,
                double accuracy,
                hs::EqualityPosing posing = hs::EqualityPosing::kPaired) {
    const hs::Outcome o = hs::solve(p, gradientMethod, 1, 100, accuracy, posing);
    return {solved(p, o.x), o.evaluations};
}

// ---- SLSQP ----

// Evaluates designs once per distinct point: the objective and the constraint callbacks of
// NLopt ask for the same point separately.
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
    // Forward difference of value k at x, stepping backwards at the upper bound, with the
    // step the NLPQL method uses by default (1e-6 of the variable's range).
    double derivative(const double* x, int i, int k) {
        std::vector<double> xs(x, x + p_.n);
        double h = 1e-6 * (p_.high[i] - p_.low[i]);
        if (xs[i] + h > p_.high[i]) h = -h;
        xs[i] += h;
        const double base = at(x)[k];
        return (at(xs.data())[k] - base) / h;
    }
    int evaluations = 0;
    const hs::Problem& problem() const { return p_; }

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

Result runSlsqp(const hs::Problem& p) {
    PointCache cache(p);
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, unsigned(p.n));
    nlopt_set_lower_bounds(opt, p.low.data());
    nlopt_set_upper_bounds(opt, p.high.data());
    nlopt_set_min_objective(opt, objective, &cache);
    ConstraintBlock equalities{&cache, 0, 1.0};
    ConstraintBlock inequalities{&cache, p.me, -1.0};
    std::vector<double> tolerances(p.m > 0 ? p.m : 1, 1e-10);
    if (p.me > 0)
        nlopt_add_equality_mconstraint(opt, unsigned(p.me), constraints, &equalities,
                                       tolerances.data());
    if (p.m > p.me)
        nlopt_add_inequality_mconstraint(opt, unsigned(p.m - p.me), constraints, &inequalities,
                                         tolerances.data());
    nlopt_set_ftol_rel(opt, 1e-12);
    nlopt_set_xtol_rel(opt, 1e-10);
    nlopt_set_maxeval(opt, 10000);
    std::vector<double> x = p.start;
    double f = 0.0;
    nlopt_optimize(opt, x.data(), &f);
    nlopt_destroy(opt);
    return {solved(p, x), cache.evaluations};
}

// ---- registration ----

struct Solver {
    const char* name;
    Result (*run)(const hs::Problem&);
    bool equalitiesOnly;  // registered only for the problems with equalities
};

constexpr hs::EqualityPosing kEqual = hs::EqualityPosing::kEqual;

const Solver kSolvers[] = {
    {"nlpql_forward_acc1e-8", [](const hs::Problem& p) { return runNlpql(p, 0, 1e-8); }, false},
    {"nlpql_forward_acc1e-8_equal",
     [](const hs::Problem& p) { return runNlpql(p, 0, 1e-8, kEqual); }, true},
    {"nlpql_forward_acc1e-10", [](const hs::Problem& p) { return runNlpql(p, 0, 1e-10); }, false},
    {"nlpql_forward_acc1e-10_equal",
     [](const hs::Problem& p) { return runNlpql(p, 0, 1e-10, kEqual); }, true},
    {"nlpql_central_acc1e-10", [](const hs::Problem& p) { return runNlpql(p, 1, 1e-10); }, false},
    {"nlpql_central_acc1e-10_equal",
     [](const hs::Problem& p) { return runNlpql(p, 1, 1e-10, kEqual); }, true},
    {"slsqp_forward", runSlsqp, false},
};

const std::vector<hs::Problem>& problemSet() {
    static const std::vector<hs::Problem> set = hs::problems();
    return set;
}

// Sums the counters over the problems `include` selects.
void registerSum(const Solver& solver, const char* rowName, bool (*include)(const hs::Problem&)) {
    const std::string name = std::string(solver.name) + "/" + rowName;
    benchmark::RegisterBenchmark(name.c_str(), [&solver, include](benchmark::State& state) {
        int count = 0, evaluations = 0, problems = 0;
        for (auto _ : state) {
            count = evaluations = problems = 0;
            for (const hs::Problem& p : problemSet()) {
                if (!include(p)) continue;
                const Result r = solver.run(p);
                ++problems;
                count += r.solved;
                evaluations += r.evaluations;
            }
        }
        state.counters["solved"] = count;
        state.counters["problems"] = problems;
        state.counters["evaluations"] = evaluations;
    })->Iterations(1);
}

bool hasEqualities(const hs::Problem& p) { return p.me > 0; }

void registerAll() {
    for (const Solver& solver : kSolvers) {
        for (const hs::Problem& p : problemSet()) {
            if (solver.equalitiesOnly && !hasEqualities(p)) continue;
            const std::string name = std::string(solver.name) + "/" + p.name;
            benchmark::RegisterBenchmark(name.c_str(), [&solver, &p](benchmark::State& state) {
                Result r;
                for (auto _ : state) r = solver.run(p);
                state.counters["solved"] = r.solved ? 1 : 0;
                state.counters["evaluations"] = r.evaluations;
            })->Iterations(1);
        }
        if (!solver.equalitiesOnly)
            registerSum(solver, "all", [](const hs::Problem&) { return true; });
        registerSum(solver, "equalities", hasEqualities);
    }
}

const int kRegistered = (registerAll(), 0);

}  // namespace
