"""One run of a library method from Python, shared by ``minimize`` and ``solve``: the
method's options, the evaluation of the batches, the iteration callback, and the result."""

import numbers
import tempfile
import warnings

import numpy as np

from . import _core
from ._evaluation import ERROR_MODES, BatchEvaluator, ProcessMap, make_map
from ._result import OptimizeResult

# The library's default relative constraint tolerance: an excess within
# tolerance * max(1, |bound|) is no violation.
CONSTRAINT_TOLERANCE = 1e-7

METHODS = {m["name"]: m for m in _core.methods()}


class Constraints:
    """The constraint components of a problem, each kept within ``[lower, upper]`` (an
    infinite side is absent; ``lower == upper`` is an equality); ``sizes`` tells how many
    components each constraint the user gave has."""

    def __init__(self, names, lower, upper, sizes):
        self.names = list(names)
        self.lower = np.asarray(lower, dtype=float).reshape(-1)
        self.upper = np.asarray(upper, dtype=float).reshape(-1)
        self.sizes = list(sizes)

    def library_constraints(self):
        """The library's constraints, and for each the response column (1 + component) it
        bounds: an equality is one equality constraint, a two-sided component a low and a
        high bound on the same response."""
        constraints, columns = [], []
        for k, (name, low, high) in enumerate(zip(self.names, self.lower, self.upper)):
            if low == high:
                sides = (("equal", low),)
            else:
                sides = (("lower", low), ("upper", high))
            for kind, bound in sides:
                if np.isfinite(bound):
                    constraints.append({"name": name, "kind": kind, "bound": float(bound)})
                    columns.append(1 + k)
        return constraints, columns

    def violations(self, values, valid):
        """The largest violation of each row of component values: 0 when every component
        holds within the library's tolerance, infinite when one failed."""
        values = np.atleast_2d(values)
        if not self.names:
            return np.zeros(len(values))
        with np.errstate(invalid="ignore"):
            below = self.lower - values
            above = values - self.upper
            excess = np.fmax(below, above)
            tolerance = CONSTRAINT_TOLERANCE * np.maximum(
                1.0, np.where(below >= above, np.abs(self.lower), np.abs(self.upper))
            )
            excess = np.where(excess > tolerance, excess, 0.0)
        excess[~np.atleast_2d(valid)] = np.inf
        return excess.max(axis=1)

    def split(self, values):
        """Component values as one array per constraint the user gave."""
        if not self.sizes:
            return []
        return np.split(np.asarray(values, dtype=float), np.cumsum(self.sizes)[:-1])


def _option_text(value):
    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))  # the shortest text that reads back as the same double
    return str(value)


def assignments(method, options, seed):
    """The runner's name=value assignments for the method's options; a sequence gives a
    per-variable parameter one value per variable."""
    texts = []
    if seed is not None:
        if "randomSeed" not in METHODS[method]["parameters"]:
            raise ValueError(f"seed: the method {method} draws no random numbers")
        if isinstance(seed, bool) or not isinstance(seed, numbers.Integral):
            raise TypeError(f"seed must be an int, not {seed!r}")
        texts.append(f"randomSeed={int(seed)}")
    for name, value in dict(options or {}).items():
        if isinstance(value, (list, tuple, np.ndarray)):
            texts.extend(f"{name}[{i}]={_option_text(v)}" for i, v in enumerate(value))
        else:
            texts.append(f"{name}={_option_text(value)}")
    return texts


def check_method(method):
    if method not in METHODS:
        raise ValueError(f"unknown method {method!r}; the methods are: {', '.join(METHODS)}")


class _IterationReport:
    """Prints the progress line and calls the user's callback after every iteration; a
    StopIteration from the callback ends the run with the library's interruption status."""

    def __init__(self, callback, disp, to_x):
        self.callback = callback
        self.disp = disp
        self.to_x = to_x

    def __call__(self, iteration, evaluations, line, best_row, best_objective):
        if self.disp:
            print(line, flush=True)
        if self.callback is None or best_row is None:
            return False
        intermediate = OptimizeResult(
            x=self.to_x(best_row), fun=best_objective, nit=iteration, nfev=evaluations
        )
        try:
            self.callback(intermediate)
        except StopIteration:
            return True
        return False


def run(variables, constraints, task, to_x, *, method, options, seed, workers, vectorized,
        callback, disp, errors):
    """Runs `method` on the variables (the core's dicts) and constraints; `task` evaluates
    designs (see _evaluation); `to_x` turns a row into the result's x."""
    check_method(method)
    if errors not in ERROR_MODES:
        raise ValueError(f"errors must be one of {ERROR_MODES}, not {errors!r}")
    texts = assignments(method, options, seed)
    library_constraints, columns = constraints.library_constraints()
    if vectorized and workers != 1:
        # As scipy's differential evolution does: one call per batch leaves nothing to spread.
        warnings.warn(f"vectorized=True overrides workers={workers!r}", UserWarning, stacklevel=3)
        workers = 1
    mapper = make_map(workers, task)
    evaluator = BatchEvaluator(task, [0] + columns, mapper, vectorized)
    report = None
    if callback is not None or disp:
        report = _IterationReport(callback, disp, to_x)
    try:
        if METHODS[method]["keeps_files"]:
            # A private folder per run: runs in one folder would read each other's files.
            with tempfile.TemporaryDirectory(prefix="varno-") as folder:
                raw = _core.run(variables, library_constraints, method, texts, evaluator,
                                report, folder, 0)
        else:
            raw = _core.run(variables, library_constraints, method, texts, evaluator, report,
                            "", 0)
    finally:
        if isinstance(mapper, ProcessMap):
            mapper.close()
    if evaluator.error is not None:
        raise evaluator.error

    rows, values, valid = evaluator.history(len(variables), 1 + len(constraints.names))
    maxcv = constraints.violations(values[:, 1:], valid[:, 1:])
    history = OptimizeResult(
        x=rows,
        fun=values[:, 0],
        constr=values[:, 1:],
        valid=valid,
        maxcv=maxcv,
    )
    x_row = raw["x"]
    if x_row is None:  # the run ended before its first evaluation
        return OptimizeResult(
            x=None, fun=np.nan, success=False, status=raw["status"], message=raw["message"],
            nit=raw["nit"], nfev=raw["nfev"], constr=[], maxcv=np.nan, history=history,
            method=method,
        )
    matches = np.flatnonzero((rows == x_row).all(axis=1)) if len(rows) else []
    if len(matches):
        at_x, valid_at_x = values[matches[0]], valid[matches[0]]
    else:  # not evaluated as such (no evaluation at all): ask once more, unrecorded
        at_x, valid_at_x = task(x_row)
    best_maxcv = float(constraints.violations(at_x[1:], valid_at_x[1:])[0])
    success = bool(raw["regular_end"]) and bool(valid_at_x[0]) and best_maxcv == 0.0
    message = raw["message"]
    if raw["regular_end"] and best_maxcv > 0.0:
        message += f"; the best design violates the constraints (maxcv = {best_maxcv:.3g})"
    return OptimizeResult(
        x=to_x(x_row),
        fun=float(at_x[0]) if valid_at_x[0] else np.nan,
        success=success,
        status=raw["status"],
        message=message,
        nit=raw["nit"],
        nfev=raw["nfev"],
        constr=constraints.split(at_x[1:]),
        maxcv=best_maxcv,
        history=history,
        method=method,
    )
