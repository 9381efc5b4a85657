"""Convergence plots: the best feasible objective over the evaluations, and the largest
constraint violation on a second axis.

    python3 -m varno.plot HISTORY.csv -o convergence.png

draws the history file of the varno runner (its --history option).
"""

import argparse
import csv
import sys

import numpy as np


def _best_feasible(objective, feasible):
    """The best objective of the feasible designs so far, NaN until there is one."""
    candidates = np.where(feasible, objective, np.inf)
    best = np.minimum.accumulate(candidates) if len(candidates) else candidates
    return np.where(np.isfinite(best), best, np.nan)


def read_history(path):
    """A runner's history file as a dict of arrays: fun, valid (of the objective) and maxcv."""
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    if not rows:
        raise ValueError(f"{path}: no evaluated designs")
    missing = {"objective", "objective_status", "max_violation"} - set(rows[0])
    if missing:
        columns = ", ".join(sorted(missing))
        raise ValueError(f"{path}: not a varno history file (no column {columns})")
    return {
        "fun": np.array([float(r["objective"]) for r in rows]),
        "valid": np.array([r["objective_status"] == "0" for r in rows]),
        "maxcv": np.array([float(r["max_violation"]) for r in rows]),
    }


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
    maxcv = np.asarray(history["maxcv"], dtype=float)
    return fun, valid, maxcv


def convergence(result_or_history, ax=None):
    """Draws a run: the best feasible objective over the evaluations (left axis) and each
    design's largest constraint violation (right axis, only when a design violated one).
    Takes a result of varno.minimize or varno.solve, its history, or read_history's dict.
    Returns the objective's axes."""
    import matplotlib.pyplot as plt

    fun, valid, maxcv = _curves(result_or_history)
    if ax is None:
        _, ax = plt.subplots()
    evaluations = np.arange(1, len(fun) + 1)
    feasible = valid & (maxcv == 0)
    ax.plot(evaluations, _best_feasible(fun, feasible), color="tab:blue",
            label="best feasible objective")
    ax.set_xlabel("evaluations")
    ax.set_ylabel("best feasible objective", color="tab:blue")
    shown = np.isfinite(maxcv) & (maxcv > 0)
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
    arguments = parser.parse_args(argv)

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    try:
        history = read_history(arguments.history)
    except (OSError, ValueError) as error:
        print(f"varno.plot: {error}", file=sys.stderr)
        return 2
    ax = convergence(history)
    ax.set_title(arguments.history)
    ax.figure.tight_layout()
    ax.figure.savefig(arguments.output, dpi=100)
    plt.close(ax.figure)
    return 0


if __name__ == "__main__":
    sys.exit(main())
