"""``varno.Problem``: design variables of every kind by name, constraints by name, and
``varno.solve`` to run a method on it."""

import numpy as np

from . import _core, _run
from ._evaluation import FunctionTask, ResponsesTask


class DesignMapping:
    """Turns a row of the library's numbers into the design the user's functions take: a dict
    from each variable's name to its value (an int for an integer variable, the string itself
    for a string variable, else a float). With ``vectorized``, a 2-D array of rows becomes a
    dict of arrays, one value per row."""

    def __init__(self, variables):
        self.names = [v["name"] for v in variables]
        self.kinds = [v["kind"] for v in variables]
        self.strings = [list(v["values"]) if v["kind"] == "string" else None for v in variables]

    def _value(self, i, number):
        kind = self.kinds[i]
        if kind == "integer":
            return int(number)
        if kind == "string":
            return self.strings[i][int(number)]
        return float(number)

    def __call__(self, rows):
        rows = np.asarray(rows)
        if rows.ndim == 1:
            return {name: self._value(i, rows[i]) for i, name in enumerate(self.names)}
        design = {}
        for i, name in enumerate(self.names):
            column = rows[:, i]
            if self.kinds[i] == "integer":
                design[name] = column.astype(int)
            elif self.kinds[i] == "string":
                design[name] = np.array([self.strings[i][int(k)] for k in column], dtype=object)
            else:
                design[name] = column.copy()
        return design


class Problem:
    """A problem of named variables of five kinds and named constraints.

    ``fun(design)`` is the objective, to be minimised; ``design`` maps each variable's name to
    its value. Each ``add_...`` returns the problem, so that calls chain.
    """

    def __init__(self, fun=None):
        self.fun = fun
        self.variables = []
        self.constraints = []  # (name, fun, lower, upper)
        self._file_responses = None

    def _add(self, name, kind, low=0.0, high=0.0, step=0.0, start=None, relaxable=False,
             values=()):
        if not isinstance(name, str) or not name:
            raise ValueError(f"a variable's name must be a non-empty string, not {name!r}")
        if any(v["name"] == name for v in self.variables):
            raise ValueError(f"variable {name!r} is defined twice")
        for what, bound in (("low", low), ("high", high)):
            if not np.isfinite(bound):
                raise ValueError(f"variable {name!r}: {what} must be finite, not {bound}")
        self.variables.append({
            "name": name, "kind": kind, "low": float(low), "high": float(high),
            "step": float(step), "start": start, "relaxable": bool(relaxable),
            "values": list(values),
        })
        return self

    def add_real(self, name, low, high, start=None):
        """A real variable in [low, high]; start by default its centre."""
        return self._add(name, "real", low, high, start=None if start is None else float(start))

    def add_integer(self, name, low, high, start=None, relaxable=False):
        """An integer variable in [low, high]; relaxable: the mixed-integer method may treat
        it as continuous at first."""
        for what, value in (("low", low), ("high", high), ("start", start)):
            if value is not None and int(value) != value:
                raise ValueError(f"integer variable {name!r}: {what} = {value} is not an integer")
        return self._add(name, "integer", int(low), int(high),
                         start=None if start is None else int(start), relaxable=relaxable)

    def add_stepped(self, name, low, high, step, start=None, relaxable=False):
        """A real variable on the grid low, low + step, ... up to high."""
        return self._add(name, "stepped", low, high, step=float(step),
                         start=None if start is None else float(start), relaxable=relaxable)

    def add_list(self, name, values, start=None, relaxable=False):
        """A real variable that takes one of the given values; start by default the middle
        one in ascending order."""
        numbers = [float(v) for v in values]
        if start is None and numbers:
            start = sorted(numbers)[len(numbers) // 2]
        return self._add(name, "list", values=numbers,
                         start=None if start is None else float(start), relaxable=relaxable)

    def add_string(self, name, values, start=None):
        """A variable that takes one of the given strings; the objective sees the string."""
        strings = [str(v) for v in values]
        return self._add(name, "string", values=strings,
                         start=None if start is None else str(start))

    def add_constraint(self, name, fun, lower=None, upper=None, equal=None):
        """A constraint on fun(design) (one value): lower <= fun(design) <= upper, either side
        optional, or fun(design) == equal."""
        if self._file_responses is not None:
            raise ValueError("the constraints of a problem file are those of the file")
        if not callable(fun):
            raise TypeError(f"constraint {name!r}: fun must be callable")
        if equal is not None:
            if lower is not None or upper is not None:
                raise ValueError(f"constraint {name!r}: give equal alone, or lower and/or upper")
            lower = upper = equal
        if lower is None and upper is None:
            raise ValueError(f"constraint {name!r}: give lower, upper or equal")
        if any(c[0] == name for c in self.constraints):
            raise ValueError(f"constraint {name!r} is defined twice")
        low = -np.inf if lower is None else float(lower)
        high = np.inf if upper is None else float(upper)
        if not low <= high:
            raise ValueError(f"constraint {name!r}: lower = {low} is above upper = {high}")
        self.constraints.append((name, fun, low, high))
        return self

    @classmethod
    def from_file(cls, path):
        """A problem from a file of the varno runner: its variables, and its formulas or its
        program as objective and constraints."""
        description = _core.load_problem(str(path))
        problem = cls()
        problem.variables = description["variables"]
        sides = {"lower": lambda b: (b, np.inf), "upper": lambda b: (-np.inf, b),
                 "equal": lambda b: (b, b)}
        problem.constraints = [
            (c["name"], None, *sides[c["kind"]](c["bound"])) for c in description["constraints"]
        ]
        problem._file_responses = _core.FileResponses(str(path))
        return problem

    def _task(self, errors):
        if self._file_responses is not None:
            return ResponsesTask(self._file_responses)
        if self.fun is None:
            raise ValueError("the problem has no objective: set Problem(fun) or problem.fun")
        mapping = DesignMapping(self.variables)
        return FunctionTask(
            [self.fun] + [c[1] for c in self.constraints],
            [1] * (1 + len(self.constraints)),
            ["fun"] + [f"constraint {c[0]!r}" for c in self.constraints],
            errors,
            mapping,
        )


def solve(problem, method="de", *, options=None, seed=None, workers=1, vectorized=False,
          callback=None, disp=False, errors="raise"):
    """Runs a method on a Problem; the keywords are minimize's. The result's x maps each
    variable's name to its value; its history keeps the library's numbers (a string variable
    as its index in its list of values)."""
    if not problem.variables:
        raise ValueError("the problem has no variables")
    names = [c[0] for c in problem.constraints]
    constraints = _run.Constraints(
        names, [c[2] for c in problem.constraints], [c[3] for c in problem.constraints],
        [1] * len(names),
    )
    return _run.run(
        problem.variables, constraints, problem._task(errors), DesignMapping(problem.variables),
        method=method, options=options, seed=seed, workers=workers, vectorized=vectorized,
        callback=callback, disp=disp, errors=errors,
    )
