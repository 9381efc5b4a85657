"""Mixed kinds by name through varno.Problem, and the runner's problem files."""

import itertools
import pathlib

import numpy as np
import pytest

import varno

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "problems"
COST = {"steel": 0.3, "aluminium": 0.1, "titanium": 0.5}
TUBES = [1.5, 2.0, 3.0, 4.0]


def cost(design):
    # Every kind: a count, a plate thickness on a grid, a tube size from a list, a material
    # by name and a real length.
    return ((design["count"] - 3.3) ** 2 + (design["plate"] - 0.6) ** 2
            + (design["tube"] - 2.9) ** 2 + (design["length"] - 0.7) ** 2
            + COST[design["material"]])


def reach(design):
    return design["count"] + design["length"]


def frame(fun=cost):
    problem = varno.Problem(fun)
    (problem.add_integer("count", 0, 6, start=1)
            .add_stepped("plate", 0.0, 1.0, 0.25, start=0.0)
            .add_list("tube", TUBES, start=1.5)
            .add_string("material", list(COST), start="titanium")
            .add_real("length", 0.0, 2.0, start=1.0)
            .add_constraint("reach", reach, upper=3.5))
    return problem


def enumerated_optimum():
    """Every discrete combination with its best length, min(0.7, 3.5 - count)."""
    designs = []
    for count, plate, tube, material in itertools.product(
            range(0, 7), np.arange(0.0, 1.01, 0.25), TUBES, COST):
        length = min(0.7, 3.5 - count)
        if length >= 0.0:
            designs.append(dict(count=count, plate=plate, tube=tube, material=material,
                                length=length))
    designs.sort(key=cost)
    assert cost(designs[0]) < cost(designs[1]) - 1e-6  # one optimum, no ties
    return designs[0]


@pytest.mark.parametrize("method, seed", [("mip", None), ("de", 3)])
def test_mixed_kinds_reach_the_enumerated_optimum(method, seed, fresh_folder):
    expected = enumerated_optimum()
    options = {"populationSize": 40, "maximumNumberOfIterations": 300} if method == "de" else {}
    r = varno.solve(frame(), method=method, seed=seed, options=options)
    assert r.success, r.message
    discrete = ("count", "plate", "tube", "material")
    assert {k: r.x[k] for k in discrete} == {k: expected[k] for k in discrete}
    assert isinstance(r.x["count"], int) and isinstance(r.x["material"], str)
    assert r.x["length"] == pytest.approx(expected["length"], abs=1e-2)
    assert r.fun == pytest.approx(cost(r.x))
    assert r.maxcv == 0.0
    assert not any(fresh_folder.iterdir())  # the method's files stayed in a folder of its own


def test_functions_see_values_of_their_kind_and_history_keeps_numbers():
    seen = []

    def recording(design):
        seen.append(design)
        return cost(design)

    r = varno.solve(frame(recording), method="de", seed=1, options={"maximumNumberOfIterations": 5})
    for design in seen:
        assert design["material"] in COST
        assert design["tube"] in TUBES
        assert design["plate"] in (0.0, 0.25, 0.5, 0.75, 1.0)
        assert isinstance(design["count"], int) and 0 <= design["count"] <= 6
    # A string variable's number is its index in the list as given.
    column = r.history.x[:, 3].astype(int)
    assert [list(COST)[k] for k in column] == [d["material"] for d in seen]


def test_equal_constraint():
    problem = varno.Problem(lambda d: (d["a"] - 2.0) ** 2 + d["b"] ** 2)
    problem.add_real("a", -5, 5).add_real("b", -5, 5)
    problem.add_constraint("sum", lambda d: d["a"] + d["b"], equal=1.0)
    r = varno.solve(problem, method="nlpql")
    assert r.x["a"] == pytest.approx(1.5, abs=1e-6)
    assert r.x["b"] == pytest.approx(-0.5, abs=1e-6)


def test_pressure_vessel_file_reaches_its_known_optimum():
    problem = varno.Problem.from_file(EXAMPLES / "pressure_vessel.json")
    assert [v["name"] for v in problem.variables] == ["shell", "head", "radius", "length"]
    r = varno.solve(problem, method="de", seed=5,
                    options={"populationSize": 40, "maximumNumberOfIterations": 1000,
                             "stoppingStepwidth": 1e-6})
    assert r.success, r.message
    # scipy's SLSQP from a few starts finds 5804.38 (the length at its bound of 240).
    assert r.fun == pytest.approx(5804.38, rel=1e-4)
    assert r.maxcv == 0.0


def test_a_file_with_an_equality(fresh_folder):
    (fresh_folder / "circle.json").write_text("""{
      "variables": [{"name": "x", "kind": "real", "low": -2, "high": 2, "start": 0.5},
                    {"name": "y", "kind": "real", "low": -2, "high": 2, "start": 1.5}],
      "objective": "x + y",
      "constraints": [{"name": "radius", "formula": "x^2 + y^2", "equal": 2}]
    }""")
    problem = varno.Problem.from_file("circle.json")
    assert problem.constraints[0][2:] == (2.0, 2.0)
    r = varno.solve(problem, method="nlpql", options={"maximumNumberOfIterations": 50})
    assert r.success, r.message
    assert r.fun == pytest.approx(-2.0, abs=1e-8)
    assert r.x["x"] == pytest.approx(-1.0, abs=1e-4) and r.x["y"] == pytest.approx(-1.0, abs=1e-4)
    assert r.constr[0] == pytest.approx([2.0], abs=2e-7)


@pytest.mark.parametrize("build, message", [
    (lambda p: p.add_real("x", 0, 1).add_real("x", 0, 1), "defined twice"),
    (lambda p: p.add_integer("n", 0, 2.5), "not an integer"),
    (lambda p: p.add_real("x", 0, np.inf), "must be finite"),
    (lambda p: p.add_real("x", 0, 1).add_constraint("c", abs), "lower, upper or equal"),
    (lambda p: p.add_real("x", 0, 1).add_constraint("c", abs, lower=2, upper=1), "above upper"),
])
def test_bad_descriptions_are_refused(build, message):
    with pytest.raises(ValueError, match=message):
        build(varno.Problem(abs))


def test_a_run_that_ends_before_evaluating_has_no_design():
    # The mixed-integer method refuses a start outside the list's range at once.
    problem = varno.Problem(lambda d: d["t"]).add_list("t", [1.5, 2.0, 3.0], start=0.0)
    r = varno.solve(problem, method="mip")
    assert r.x is None and r.nfev == 0 and not r.success
    assert r.message == "There are initial values for design variables which are not feasible!"


def test_the_library_check_names_the_variable():
    problem = varno.Problem(lambda d: d["x"]).add_real("x", 1.0, 1.0)
    with pytest.raises(ValueError, match=r"x\): low must be below high \(status 11\)"):
        varno.solve(problem)
