"""Runs in several Python threads at once do not disturb each other."""

import threading

import numpy as np
import pytest

import varno


def rosenbrock(x):
    return float(100.0 * (x[1] - x[0] ** 2) ** 2 + (1.0 - x[0]) ** 2)


def run(method):
    seed = 9 if method in ("de", "siman", "arm") else None
    return varno.minimize(rosenbrock, [-0.5, 0.5], method=method, bounds=[(-2.0, 2.0)] * 2,
                          seed=seed, constraints={"type": "ineq", "fun": lambda x: 1.5 - x[0]},
                          options={"maximumNumberOfIterations": 40} if method == "nlpql" else {})


def test_concurrent_runs_give_the_runs_of_one_thread():
    methods = ["de", "nlpql", "siman", "mip", "de", "nlpql", "arm", "mip"]
    alone = [run(m) for m in methods]
    together = [None] * len(methods)

    def job(k):
        together[k] = run(methods[k])

    threads = [threading.Thread(target=job, args=(k,)) for k in range(len(methods))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(a.history.x, b.history.x)
        assert (a.status, a.message) == (b.status, b.message)



def test_nlpql_inside_the_evaluation_of_nlpql_is_refused():
    def inner(x):
        return run("nlpql").fun + float(x[0] ** 2)

    with pytest.raises(ValueError, match="cannot run inside the evaluation"):
        varno.minimize(inner, [0.5], bounds=[(-1.0, 1.0)])
    assert varno.minimize(inner, [0.5], bounds=[(-1.0, 1.0)], method="de", seed=1,
                          options={"maximumNumberOfIterations": 2}).success
