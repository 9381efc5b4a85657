"""vectorized=True: a batch is one call of each function on a 2-D array of designs."""

import numpy as np
import pytest

import varno

BOUNDS = [(-1.0, 1.0)] * 4


def sphere_rows(x):
    return np.sum((x - 0.3) ** 2, axis=1)


def test_one_call_per_batch_and_the_same_run_as_one_call_per_design():
    calls = []

    def counted(x):
        calls.append(x.shape)
        return sphere_rows(x)

    limit = {"type": "ineq", "fun": lambda x: 0.5 - x[..., 0]}
    vectorized = varno.minimize(counted, bounds=BOUNDS, method="de", seed=2, vectorized=True,
                                constraints=limit, options={"populationSize": 20})
    single = varno.minimize(lambda x: float(np.sum((x - 0.3) ** 2)), bounds=BOUNDS, method="de",
                            seed=2, constraints=limit, options={"populationSize": 20})
    assert all(len(shape) == 2 and shape[1] == 4 for shape in calls)
    assert sum(shape[0] for shape in calls) == vectorized.nfev
    assert len(calls) < vectorized.nfev / 10
    np.testing.assert_array_equal(vectorized.x, single.x)
    np.testing.assert_allclose(vectorized.history.fun, single.history.fun, rtol=1e-15)


def test_two_dimensional_constraint_results_and_problems():
    two = {"type": "ineq", "fun": lambda x: np.column_stack([0.5 - x[:, 0], 0.5 - x[:, 1]])}
    r = varno.minimize(sphere_rows, np.zeros(4), bounds=BOUNDS, vectorized=True, constraints=two)
    assert r.success, r.message
    assert r.constr[0].shape == (2,)

    problem = varno.Problem(lambda d: (d["a"] - 0.2) ** 2 + (d["k"] - 2) ** 2)
    problem.add_real("a", 0, 1).add_integer("k", 0, 5)
    r = varno.solve(problem, method="de", seed=1, vectorized=True)
    assert r.x["k"] == 2 and abs(r.x["a"] - 0.2) < 1e-2


def test_vectorized_overrides_workers():
    with pytest.warns(UserWarning, match="overrides workers=2"):
        r = varno.minimize(sphere_rows, np.zeros(4), bounds=BOUNDS, vectorized=True, workers=2)
    assert r.success
