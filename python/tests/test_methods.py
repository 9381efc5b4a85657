"""Every method on a small constrained problem, against its known optimum and scipy."""

import numpy as np
import pytest
from scipy.optimize import minimize as scipy_minimize

import varno

# min (x - 2)^2 + (y - 1)^2 subject to x + y <= 2: the optimum is (1.5, 0.5) with 0.5.
OPTIMUM = np.array([1.5, 0.5])


def objective(x):
    return (x[0] - 2.0) ** 2 + (x[1] - 1.0) ** 2


CONSTRAINTS = [{"type": "ineq", "fun": lambda x: 2.0 - x[0] - x[1]}]
BOUNDS = [(-3.0, 3.0), (-3.0, 3.0)]

# (method, options, distance to the optimum that counts as found)
CASES = [
    ("nlpql", {}, 1e-6),
    ("arm", {}, 1e-4),
    ("mip", {}, 1e-3),
    ("de", {"populationSize": 30, "stoppingStepwidth": 1e-4}, 1e-2),
    ("sevol", {"populationSize": 50, "numberOfParents": 10, "averageStoppingStepwidth": 1e-5,
               "maximumNumberOfIterations": 2000}, 3e-2),
    ("siman", {"maximumOfEvaluations": 20000}, 5e-2),
]
STOCHASTIC = {"de", "sevol", "siman"}


@pytest.mark.parametrize("method, options, distance", CASES, ids=[c[0] for c in CASES])
def test_finds_the_known_optimum(method, options, distance):
    seeds = (1, 2, 3) if method in STOCHASTIC else (None,)
    for seed in seeds:
        r = varno.minimize(objective, [0.0, 0.0], method=method, bounds=BOUNDS,
                           constraints=CONSTRAINTS, options=options, seed=seed)
        assert r.success, (seed, r.message)
        assert np.linalg.norm(r.x - OPTIMUM) < distance, (seed, r.x)
        assert r.fun == pytest.approx(objective(r.x))
        assert r.maxcv == 0.0
        assert r.constr[0] == pytest.approx([2.0 - r.x.sum()])
        assert r.nfev == len(r.history.fun) > 0


def test_nlpql_agrees_with_scipy_slsqp():
    ours = varno.minimize(objective, [0.0, 0.0], bounds=BOUNDS, constraints=CONSTRAINTS)
    theirs = scipy_minimize(objective, [0.0, 0.0], method="SLSQP", bounds=BOUNDS,
                            constraints=CONSTRAINTS)
    np.testing.assert_allclose(ours.x, theirs.x, atol=1e-6)
    assert ours.fun == pytest.approx(theirs.fun, abs=1e-9)


@pytest.mark.parametrize("method", sorted(STOCHASTIC))
def test_a_fixed_seed_repeats_the_run(method):
    runs = [varno.minimize(objective, method=method, bounds=BOUNDS, constraints=CONSTRAINTS,
                           seed=11) for _ in range(2)]
    np.testing.assert_array_equal(runs[0].history.x, runs[1].history.x)
    np.testing.assert_array_equal(runs[0].x, runs[1].x)


def test_history_holds_every_design_with_its_responses():
    r = varno.minimize(objective, [0.0, 0.0], bounds=BOUNDS, constraints=CONSTRAINTS)
    h = r.history
    np.testing.assert_allclose(h.fun, [objective(x) for x in h.x])
    np.testing.assert_allclose(h.constr[:, 0], 2.0 - h.x.sum(axis=1))
    excess = h.x.sum(axis=1) - 2.0
    assert (excess > 1e-7).any()  # the line search stepped outside
    np.testing.assert_allclose(h.maxcv, np.where(excess > 1e-7, excess, 0.0), atol=1e-12)
    assert h.valid.all()
    assert any((h.x == r.x).all(axis=1))


def test_a_sequence_option_sets_a_per_variable_parameter_variable_by_variable():
    # NLPQL's first two evaluations after the start are its forward-difference steps, each
    # delta in normalized units of its variable's range.
    r = varno.minimize(lambda x: float(np.sum(x ** 2)), [0.5, 0.5], bounds=[(-1, 1), (-2, 2)],
                       options={"delta": [1e-3, 1e-2]})
    steps = r.history.x[1:3] - r.history.x[0]
    np.testing.assert_allclose(steps, [[1e-3 * 2, 0.0], [0.0, 1e-2 * 4]], rtol=1e-9)
