// The sphere of the population and annealing benchmarks as the peer libraries take it (a
// pagmo2 problem, an NLopt objective), so that their time per evaluation is measured on the
// same function with the same number of evaluations. Benchmark-only: built when the peers are
// installed (VARNO_BENCH_WITH_PAGMO, VARNO_BENCH_WITH_NLOPT).
#ifndef VARNO_BENCH_PEER_SPHERE_H
#define VARNO_BENCH_PEER_SPHERE_H

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#ifdef VARNO_BENCH_WITH_PAGMO
#include <pagmo/algorithm.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#endif
#ifdef VARNO_BENCH_WITH_NLOPT
#include <nlopt.h>
#endif

namespace peer {

// sum (x_i - centre)^2 over [low, high]^n.
struct Sphere {
    int n = 0;
    double centre = 0.0;
    double low = -5.0;
    double high = 5.0;
    double value(const double* x) const {
        double f = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = x[i] - centre;
            f += d * d;
        }
        return f;
    }
};

// Wall time of `work` per evaluation it reports, as the counter ns_per_eval.
template <typename Work>
void timePerEvaluation(benchmark::State& state, Work work) {
    double evaluations = 0.0;
    for (auto _ : state) evaluations += double(work());
    state.counters["ns_per_eval"] = benchmark::Counter(
        evaluations * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The peers' callbacks alone, for subtracting their share: the objective on one vector.
inline void timeObjectiveAlone(benchmark::State& state, const Sphere& sphere) {
    std::vector<double> x(sphere.n, 0.5);
    timePerEvaluation(state, [&] {
        benchmark::DoNotOptimize(sphere.value(x.data()));
        benchmark::ClobberMemory();
        return 1;
    });
}

// The same, but every call waits for the previous one (its first coordinate takes 0 times the
// last value, which the compiler must compute): a walk like annealing evaluates one design at
// a time, each depending on the last result, so its callback cannot overlap the next one as
// the calls of a tight loop do.
inline void timeChainedObjectiveAlone(benchmark::State& state, const Sphere& sphere) {
    std::vector<double> x(sphere.n, 0.5);
    timePerEvaluation(state, [&] {
        x[0] += 0.0 * sphere.value(x.data());
        benchmark::ClobberMemory();
        return 1;
    });
}

#ifdef VARNO_BENCH_WITH_PAGMO
struct PagmoSphere {
    Sphere sphere;
    pagmo::vector_double fitness(const pagmo::vector_double& x) const {
        return {sphere.value(x.data())};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        return {pagmo::vector_double(sphere.n, sphere.low),
                pagmo::vector_double(sphere.n, sphere.high)};
    }
};

// Evolves a population of `size` once with `algorithm`; returns the evaluations made.
template <typename Algorithm>
long long pagmoRun(const Sphere& sphere, Algorithm algorithm, unsigned size, unsigned seed) {
    pagmo::population population{pagmo::problem{PagmoSphere{sphere}}, size, seed};
    pagmo::algorithm a{algorithm};
    population = a.evolve(population);
    return static_cast<long long>(population.get_problem().get_fevals());
}

// The objective through pagmo's problem wrapper (checks and counting included).
inline void timePagmoFitnessCall(benchmark::State& state, const Sphere& sphere) {
    pagmo::problem problem{PagmoSphere{sphere}};
    pagmo::vector_double x(sphere.n, 0.5);
    timePerEvaluation(state, [&] {
        benchmark::DoNotOptimize(problem.fitness(x));
        return 1;
    });
}
#endif

#ifdef VARNO_BENCH_WITH_NLOPT
inline double nloptObjective(unsigned, const double* x, double*, void* data) {
    return static_cast<const Sphere*>(data)->value(x);
}

// One NLopt run of `algorithm` with `evaluations` evaluations and every other stopping test
// off; returns the evaluations made.
inline long long nloptRun(const Sphere& sphere,
                          nlopt_algorithm algorithm,
                          int evaluations,
                          unsigned seed) {
    nlopt_srand(seed);
    nlopt_opt opt = nlopt_create(algorithm, static_cast<unsigned>(sphere.n));
    nlopt_set_lower_bounds1(opt, sphere.low);
    nlopt_set_upper_bounds1(opt, sphere.high);
    long long count = 0;
    struct Counted {
        const Sphere* sphere;
        long long* count;
    } counted{&sphere, &count};
    nlopt_set_min_objective(
        opt,
        [](unsigned n, const double* x, double* g, void* data) {
            auto* c = static_cast<Counted*>(data);
            ++*c->count;
            return nloptObjective(n, x, g, const_cast<Sphere*>(c->sphere));
        },
        &counted);
    nlopt_set_maxeval(opt, evaluations);
    std::vector<double> x(sphere.n, 1.0);
    double f = 0.0;
    nlopt_optimize(opt, x.data(), &f);
    nlopt_destroy(opt);
    return count;
}
#endif

}  // namespace peer

#endif
