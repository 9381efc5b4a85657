"""What goes wrong: user exceptions, failed and non-finite responses, refused arguments."""

import math
import traceback

import numpy as np
import pytest

import varno

BOUNDS = [(-1.0, 1.0)] * 2


def sphere(x):
    return float(np.sum(x ** 2))


class Crash(Exception):
    pass


def crash_at_third_call():
    calls = []

    def fun(x):
        calls.append(1)
        if len(calls) == 3:
            raise Crash("simulation diverged")
        return sphere(x)

    return fun, calls


def test_an_exception_ends_the_run_and_is_raised_with_its_traceback():
    fun, calls = crash_at_third_call()
    with pytest.raises(Crash, match="simulation diverged") as caught:
        varno.minimize(fun, [0.5, 0.5], bounds=BOUNDS)
    assert len(calls) == 3
    frames = [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)]
    assert frames[-1] == "fun"


@pytest.mark.parametrize("bad", ["raise", math.nan, math.inf])
def test_failed_designs_are_marked_and_the_run_goes_on(bad):
    def fun(x):
        if x[0] > 0.5:
            if bad == "raise":
                raise Crash("no result")
            return bad
        return sphere(x - 0.2)

    r = varno.minimize(fun, bounds=BOUNDS, method="de", seed=3, errors="fail")
    failed = r.history.x[:, 0] > 0.5
    assert failed.any()
    np.testing.assert_array_equal(r.history.valid[:, 0], ~failed)
    assert r.success
    np.testing.assert_allclose(r.x, [0.2, 0.2], atol=2e-2)


def test_a_failed_constraint_counts_as_violated():
    def g(x):
        if x[1] < -0.5:
            raise Crash("no result")
        return x[1] + 0.9

    r = varno.minimize(sphere, bounds=BOUNDS, method="de", seed=3, errors="fail",
                       constraints={"type": "ineq", "fun": g})
    failed = r.history.x[:, 1] < -0.5
    assert failed.any()
    assert np.isinf(r.history.maxcv[failed]).all()
    assert r.maxcv == 0.0


@pytest.mark.parametrize("kwargs, message", [
    (dict(bounds=None), "finite"),
    (dict(bounds=[(0.0, 1.0), (0.0, np.inf)]), r"bounds\[1\].*finite"),
    (dict(bounds=[(0.0, 1.0), (None, 1.0)]), r"bounds\[1\].*finite"),
    (dict(options={"populationSize": 20}), "not a parameter of nlpql"),
    (dict(options={"accuracy": 2.0}), r"accuracy=2.0: .+ \(status 46\)"),
    (dict(method="de", options={"populationSize": 0}), r"\(status 18\)"),
    (dict(options={"maximumNumberOfIterations": 1.5}), "expected an integer"),
    (dict(options={"delta": [1e-4, 1e-4, 1e-4]}), r"delta\[2\]=0.0001: .+ \(status 3\)"),
    (dict(seed=3), "draws no random numbers"),
    (dict(method="simplex"), "unknown method"),
    (dict(errors="ignore"), "errors must be"),
    (dict(x0=[0.0, 0.0, 0.0]), "x0 has 3 values"),
    (dict(x0=[0.0, 2.0]), r"start outside \[low, high\] \(status 12\)"),
])
def test_refused_arguments_name_what_was_wrong(kwargs, message):
    arguments = dict(x0=[0.5, 0.5], bounds=BOUNDS)
    arguments.update(kwargs)
    with pytest.raises(ValueError, match=message):
        varno.minimize(sphere, **arguments)


def test_scipy_bounds_are_accepted():
    from scipy.optimize import Bounds

    r = varno.minimize(lambda x: float(np.sum((x - 2.0) ** 2)), [0.0, 0.0],
                       bounds=Bounds([-1.0, -1.0], [1.0, 1.5]))
    np.testing.assert_allclose(r.x, [1.0, 1.5], atol=1e-8)
