"""Convergence plots: the best feasible objective over the evaluations, and the largest
constraint violation on a second axis.

    python3 -m varno.plot HISTORY.csv [--problem PROBLEM.json] -o convergence.png

draws the history file of the varno runner (its --history option); the problem file gives the
bounds of the constraints.
"""

import argparse
import csv
import sys

import numpy as np

from ._problem import Problem
from ._run import Constraints


def _best_feasible(objective, feasible):
    """The best objective of the feasible designs so far, NaN until there is one."""
    candidates = np.where(feasible, objective, np.inf)
    best = np.minimum.accumulate(candidates) if len(candidates) else candidates
    return np.where(np.isfinite(best), best, np.nan)


def _constraint_columns(header):
    """The constraint names of a history header: every response but the objective."""
    return [name[: -len("_status")] for name in header
            if name.endswith("_status") and name != "objective_status"]


def read_history(path, problem=None):
    """A runner's history file as a dict of arrays: fun, valid (of the objective) and maxcv,
    the largest violation of each design. The history holds the constraint values, their
    bounds are in the problem file: without `problem` (a path or a varno.Problem) a history
    with constraints gets maxcv None."""
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    if not rows:
        raise ValueError(f"{path}: no evaluated designs")
    if not {"objective", "objective_status"} <= set(rows[0]):
        raise ValueError(f"{path}: not a varno history file (no objective column)")
    history = {
        "fun": np.array([float(r["objective"]) for r in rows]),
        "valid": np.array([r["objective_status"] == "0" for r in rows]),
    }
    names = _constraint_columns(rows[0])
    if not names:
        history["maxcv"] = np.zeros(len(rows))
        return history
    if problem is None:
        history["maxcv"] = None
        return history
    if not isinstance(problem, Problem):
        problem = Problem.from_file(problem)
    constraints = problem.constraints
    missing = [c[0] for c in constraints if c[0] not in rows[0]]
    if missing or len(constraints) != len(names):
        raise ValueError(f"{path}: its constraints ({', '.join(names)}) are not the problem's "
                         f"({', '.join(c[0] for c in constraints)})")
    values = np.array([[float(r[c[0]]) for c in constraints] for r in rows])
    valid = np.array([[r[c[0] + "_status"] == "0" for c in constraints] for r in rows])
    bounds = Constraints([c[0] for c in constraints], [c[2] for c in constraints],
                         [c[3] for c in constraints], [1] * len(constraints))
    history["maxcv"] = bounds.violations(values, valid)
    return history


def _curves(result_or_history):
    history = getattr(result_or_history, "history", None)
    if history is None and isinstance(result_or_history, dict):
        history = result_or_history.get("history", result_or_history)
    if history is None:
        raise TypeError("expected a varno result or its history")
    fun = np.asarray(history["fun"], dtype=float)
    valid = np.asarray(history["valid"], dtype=bool)
    if valid.ndim == 2:
        valid = valid[:, 0]
    maxcv = history["maxcv"]
    return fun, valid, None if maxcv is None else np.asarray(maxcv, dtype=float)


def convergence(result_or_history, ax=None):
    """Draws a run: the best feasible objective over the evaluations (left axis) and each
    design's largest constraint violation (right axis, only when a design violated one).
    Takes a result of varno.minimize or varno.solve, its history, or read_history's dict (whose
    maxcv None means the constraints are unknown: then every valid design counts). Returns the
    objective's axes."""
    import matplotlib.pyplot as plt

    fun, valid, maxcv = _curves(result_or_history)
    if ax is None:
        _, ax = plt.subplots()
    evaluations = np.arange(1, len(fun) + 1)
    label = ("best feasible objective" if maxcv is not None
             else "best objective, constraints unknown")
    feasible = valid if maxcv is None else valid & (maxcv == 0)
    ax.plot(evaluations, _best_feasible(fun, feasible), color="tab:blue", label=label)
    ax.set_xlabel("evaluations")
    ax.set_ylabel(label, color="tab:blue")
    shown = np.zeros(len(fun), dtype=bool) if maxcv is None else np.isfinite(maxcv) & (maxcv > 0)
    if shown.any():
        violation = ax.twinx()
        violation.semilogy(evaluations[shown], maxcv[shown], ".", color="tab:red", markersize=3)
        violation.set_ylabel("largest violation", color="tab:red")
    return ax


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m varno.plot",
        description="Draws the convergence of a varno run from the runner's history file.")
    parser.add_argument("history", help="the CSV file of the runner's --history option")
    parser.add_argument("-o", "--output", default="convergence.png", help="the picture to write")
    parser.add_argument("-p", "--problem",
                        help="the run's problem file, for the bounds of its constraints")
    arguments = parser.parse_args(argv)

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    try:
        history = read_history(arguments.history, arguments.problem)
    except (OSError, ValueError) as error:
        print(f"varno.plot: {error}", file=sys.stderr)
        return 2
    if history["maxcv"] is None:
        print("varno.plot: the history has constraints; without --problem every valid design "
              "counts as feasible", file=sys.stderr)
    ax = convergence(history)
    ax.set_title(arguments.history)
    ax.figure.tight_layout()
    ax.figure.savefig(arguments.output, dpi=100)
    plt.close(ax.figure)
    return 0


if __name__ == "__main__":
    sys.exit(main())
