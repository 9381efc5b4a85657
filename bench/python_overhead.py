"""Overhead per evaluation of varno.minimize next to scipy.optimize, on the sphere in 30
variables (a trivial objective): what each optimizer spends per design besides the objective.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py

For varno the overhead splits into the Python layer (the package's handling of each batch:
calling the objective, checking the values, keeping the history) and the rest (the method
itself and the crossing between C++ and Python). Fixed seeds; the best of a few repeats (the
machine may be shared).
"""

import argparse
import time

import numpy as np
from scipy import optimize

import varno
from varno import _evaluation

N = 30
BOUNDS = [(-5.0, 5.0)] * N
X0 = np.full(N, 0.5)
POPULATION = 15 * N  # scipy's default popsize of 15 per variable
GENERATIONS = 20


def sphere(x):
    return float(np.dot(x, x))


def sphere_rows(x):  # varno: one design per row
    return np.einsum("ij,ij->i", x, x)


def sphere_columns(x):  # scipy: one design per column
    return np.einsum("ij,ij->j", x, x)


def cost_per_call(fun, rows, vectorized, repeats=7):
    """Seconds one design costs the objective itself, called the cheapest way Python has (a
    map consumed by numpy), the best of a few timings: whatever an optimizer spends beyond
    this is its overhead."""
    best = np.inf
    for _ in range(repeats):
        start = time.perf_counter()
        if vectorized:
            fun(rows)
        else:
            np.fromiter(map(fun, rows), dtype=float, count=len(rows))
        best = min(best, (time.perf_counter() - start) / len(rows))
    return best


class LayerClock:
    """Time spent in varno's Python layer, by wrapping the batch evaluator's call."""

    def __init__(self):
        self.seconds = 0.0
        self.original = _evaluation.BatchEvaluator.__call__

    def __enter__(self):
        clock = self

        def timed(evaluator, rows):
            start = time.perf_counter()
            try:
                return clock.original(evaluator, rows)
            finally:
                clock.seconds += time.perf_counter() - start

        _evaluation.BatchEvaluator.__call__ = timed
        return self

    def __exit__(self, *exc):
        _evaluation.BatchEvaluator.__call__ = self.original


def measure(run, fun_cost, repeats):
    """(evaluations, overhead per evaluation, time in varno's Python layer per evaluation with
    the objective's own time included: an upper bound of the layer's share) of the best run."""
    best = None
    for _ in range(repeats):
        with LayerClock() as clock:
            start = time.perf_counter()
            evaluations = run()
            total = time.perf_counter() - start
        overhead = total / evaluations - fun_cost
        layer = clock.seconds / evaluations if clock.seconds else None
        if best is None or overhead < best[1]:
            best = (evaluations, overhead, layer)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    repeats = parser.parse_args().repeats

    rows = np.random.default_rng(1).uniform(-5, 5, size=(20000, N))
    scalar_cost = cost_per_call(sphere, rows, False)
    row_cost = cost_per_call(sphere_rows, rows, True)
    column_cost = cost_per_call(sphere_columns, rows.T.copy(), True)

    cases = [
        ("scipy differential_evolution", scalar_cost, lambda: optimize.differential_evolution(
            sphere, BOUNDS, maxiter=GENERATIONS, popsize=15, tol=0, atol=0, polish=False,
            seed=1).nfev),
        # With vectorized=True scipy counts calls, each a whole population.
        ("scipy differential_evolution, vectorized", column_cost,
         lambda: optimize.differential_evolution(
             sphere_columns, BOUNDS, maxiter=GENERATIONS, popsize=15, tol=0, atol=0,
             polish=False, seed=1, vectorized=True, updating="deferred").nfev * POPULATION),
        ("scipy minimize SLSQP", scalar_cost, lambda: optimize.minimize(
            sphere, X0, method="SLSQP", bounds=BOUNDS).nfev),
        ("varno de", scalar_cost, lambda: varno.minimize(
            sphere, method="de", bounds=BOUNDS, seed=1,
            options={"populationSize": POPULATION, "maximumNumberOfIterations": GENERATIONS,
                     "stoppingStepwidth": 1e-12}).nfev),
        ("varno de, vectorized", row_cost, lambda: varno.minimize(
            sphere_rows, method="de", bounds=BOUNDS, seed=1, vectorized=True,
            options={"populationSize": POPULATION, "maximumNumberOfIterations": GENERATIONS,
                     "stoppingStepwidth": 1e-12}).nfev),
        ("varno nlpql", scalar_cost, lambda: varno.minimize(sphere, X0, bounds=BOUNDS).nfev),
    ]
    print(f"objective: sphere, n = {N}; one call costs {scalar_cost * 1e6:.2f} us "
          f"(vectorized: {row_cost * 1e6:.3f} us per design)")
    print()
    print("| optimizer | evaluations | overhead per evaluation (us) "
          "| varno's Python layer per evaluation, objective included (us) | designs per second |")
    print("|---|---:|---:|---:|---:|")
    for name, fun_cost, run in cases:
        evaluations, overhead, layer = measure(run, fun_cost, repeats)
        rate = 1.0 / (overhead + fun_cost)
        layer_text = f"{layer * 1e6:.2f}" if layer is not None else "-"
        print(f"| {name} | {evaluations} | {overhead * 1e6:.2f} | {layer_text} | {rate:,.0f} |")


if __name__ == "__main__":
    main()
