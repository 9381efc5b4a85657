"""scipy's constraint forms: "ineq" and "eq" dicts, array-valued functions, and
NonlinearConstraint with one or two finite sides."""

import numpy as np
import pytest
from scipy.optimize import NonlinearConstraint, minimize as scipy_minimize

import varno

BOUNDS = [(-2.0, 2.0)] * 3


def distance(x):
    return float(np.sum((x - np.array([1.0, 1.0, 1.0])) ** 2))


# Each case: constraints as varno and scipy's SLSQP take them.
CASES = {
    "array ineq": [{"type": "ineq", "fun": lambda x: np.array([1.0 - x[0], 0.5 - x[1]])}],
    "eq": [{"type": "eq", "fun": lambda x: x[0] + x[1] + x[2] - 1.0}],
    "eq and ineq": [{"type": "eq", "fun": lambda x: x[0] - 2.0 * x[1]},
                    {"type": "ineq", "fun": lambda x: 0.2 - x[2]}],
}


@pytest.mark.parametrize("name", CASES)
def test_dicts_agree_with_slsqp(name):
    ours = varno.minimize(distance, np.zeros(3), bounds=BOUNDS, constraints=CASES[name],
                          options={"maximumNumberOfIterations": 50})
    theirs = scipy_minimize(distance, np.zeros(3), method="SLSQP", bounds=BOUNDS,
                            constraints=CASES[name])
    assert ours.success, ours.message
    np.testing.assert_allclose(ours.x, theirs.x, atol=1e-5)
    assert ours.maxcv == 0.0
    assert len(ours.constr) == len(CASES[name])


def test_nonlinear_constraint_two_sided():
    # 0.5 <= x0^2 + x1^2 <= 0.8 and x2 unconstrained: the upper side is active.
    ring = NonlinearConstraint(lambda x: x[0] ** 2 + x[1] ** 2, 0.5, 0.8)
    r = varno.minimize(distance, [0.1, 0.1, 0.1], bounds=BOUNDS, constraints=ring,
                       options={"maximumNumberOfIterations": 50})
    assert r.success, r.message
    np.testing.assert_allclose(r.x, [np.sqrt(0.4), np.sqrt(0.4), 1.0], atol=1e-5)
    assert r.constr[0] == pytest.approx([0.8], abs=1e-6)


def test_equality_holds_for_a_population_method():
    r = varno.minimize(distance, bounds=BOUNDS, method="de", seed=4,
                       constraints={"type": "eq", "fun": lambda x: x[0] - 0.5},
                       options={"maximumNumberOfIterations": 300, "stoppingStepwidth": 1e-6})
    assert abs(r.x[0] - 0.5) <= 1e-7
    assert r.maxcv == 0.0


def test_an_infeasible_problem_is_no_success():
    # x0 >= 3 cannot hold in [-2, 2].
    r = varno.minimize(distance, np.zeros(3), bounds=BOUNDS,
                       constraints={"type": "ineq", "fun": lambda x: x[0] - 3.0})
    assert not r.success
    assert r.maxcv == pytest.approx(1.0, abs=1e-6)
    assert "violates the constraints" in r.message


@pytest.mark.parametrize("constraint, message", [
    ({"type": "less", "fun": abs}, "'ineq' or 'eq'"),
    (NonlinearConstraint(lambda x: x[0], 1.0, 0.0), "lb <= ub"),
    (NonlinearConstraint(lambda x: x[0], -np.inf, np.inf), "constrains nothing"),
])
def test_malformed_constraints_are_refused(constraint, message):
    with pytest.raises(ValueError, match=message):
        varno.minimize(distance, np.zeros(3), bounds=BOUNDS, constraints=constraint)
