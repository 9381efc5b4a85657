"""``varno.minimize``: the library's methods with the conventions of
``scipy.optimize.minimize``."""

import numpy as np

from . import _run
from ._evaluation import FunctionTask


def _bounds_pairs(bounds):
    """(low, high) pairs from a sequence of pairs or a scipy.optimize.Bounds."""
    if bounds is None:
        raise ValueError(
            "bounds: varno searches a box, so every variable needs a finite (low, high) pair"
        )
    if hasattr(bounds, "lb") and hasattr(bounds, "ub"):  # scipy.optimize.Bounds
        low, high = np.broadcast_arrays(np.asarray(bounds.lb, float), np.asarray(bounds.ub, float))
        pairs = list(zip(low.ravel(), high.ravel()))
    else:
        pairs = list(bounds)
    if not pairs:
        raise ValueError("bounds: no variables")
    result = []
    for i, pair in enumerate(pairs):
        try:
            low, high = pair
        except (TypeError, ValueError):
            raise ValueError(f"bounds[{i}]: expected a (low, high) pair, got {pair!r}") from None
        if low is None or high is None or not np.isfinite(low) or not np.isfinite(high):
            raise ValueError(
                f"bounds[{i}] = ({low}, {high}): varno searches a box, so both bounds must be "
                "finite"
            )
        result.append((float(low), float(high)))
    return result


def _constraint_parts(constraint, index):
    """(fun, lower, upper) of one constraint: a scipy dict or a NonlinearConstraint."""
    if isinstance(constraint, dict):
        kind = constraint.get("type")
        fun = constraint.get("fun")
        if kind not in ("ineq", "eq") or not callable(fun):
            raise ValueError(
                f"constraints[{index}]: expected {{'type': 'ineq' or 'eq', 'fun': callable}}"
            )
        args = tuple(constraint.get("args", ()))
        if args:
            plain = fun
            fun = _WithArguments(plain, args)
        # "ineq": fun(x) >= 0; "eq": fun(x) == 0.
        return fun, 0.0, (np.inf if kind == "ineq" else 0.0)
    if hasattr(constraint, "fun") and hasattr(constraint, "lb") and hasattr(constraint, "ub"):
        return constraint.fun, constraint.lb, constraint.ub
    raise TypeError(
        f"constraints[{index}]: expected a dict or a scipy.optimize.NonlinearConstraint, "
        f"not {type(constraint).__name__}"
    )


class _WithArguments:
    """fun(x, *args), picklable when fun is."""

    def __init__(self, fun, args):
        self.fun = fun
        self.args = args

    def __call__(self, x):
        return self.fun(x, *self.args)


def _probe_width(fun, start, vectorized, name):
    """How many values a constraint function returns, from one call at the start point."""
    value = np.asarray(fun(start[np.newaxis, :] if vectorized else start), dtype=float)
    width = value.size
    if width == 0:
        raise ValueError(f"{name} returned no values")
    return width


def minimize(fun, x0=None, *, method="nlpql", bounds=None, constraints=(), options=None,
             seed=None, workers=1, vectorized=False, callback=None, disp=False,
             errors="raise", args=()):
    """Minimises ``fun`` over a box, optionally under constraints, with one of the library's
    methods.

    fun(x) -> float takes a 1-D array (with ``vectorized=True`` a 2-D array, one design per
    row, and returns one value per row). bounds: a (low, high) pair per variable, both finite,
    or a scipy.optimize.Bounds. x0: the start, by default the centre of the box. constraints:
    scipy's dicts ``{"type": "ineq", "fun": g}`` (g(x) >= 0, element-wise) and
    ``{"type": "eq", "fun": h}``, or scipy.optimize.NonlinearConstraint(fun, lb, ub).
    method: "nlpql", "de", "sevol", "siman", "arm" or "mip"; options: the method's parameters
    by the names of the varno runner's --param (a sequence sets a per-variable parameter for
    each variable); seed: the random seed of the stochastic methods. workers: an int (that many
    processes; the functions must be picklable) or a map-like callable ``workers(f, designs)``.
    callback(intermediate_result) is called after every iteration; raising StopIteration in it
    ends the run. disp prints a progress line per iteration. errors="raise" re-raises an
    exception of fun or a constraint; errors="fail" marks that response failed and goes on.
    NaN and infinite values always count as failed. The mixed-integer method keeps its working
    files in a temporary folder of each run's own.

    Returns an OptimizeResult with x, fun, success, status (the library's code), message, nit,
    nfev, constr (the constraint values at x, one array per constraint), maxcv (the largest
    violation at x) and history (x, fun, constr, valid and maxcv of every evaluated design).
    """
    if not callable(fun):
        raise TypeError(f"fun must be callable, not {type(fun).__name__}")
    pairs = _bounds_pairs(bounds)
    n = len(pairs)
    if x0 is None:
        start = np.array([(low + high) / 2 for low, high in pairs])
    else:
        start = np.asarray(x0, dtype=float).reshape(-1)
        if start.size != n:
            raise ValueError(f"x0 has {start.size} values for {n} bounded variables")
    variables = [
        {"name": f"x[{i}]", "kind": "real", "low": low, "high": high, "step": 0.0,
         "start": None if x0 is None else float(start[i]), "relaxable": False, "values": []}
        for i, (low, high) in enumerate(pairs)
    ]

    if isinstance(constraints, dict) or hasattr(constraints, "fun"):
        constraints = [constraints]
    functions, widths, names = [fun if not args else _WithArguments(fun, tuple(args))], [1], ["fun"]
    component_names, lower, upper, sizes = [], [], [], []
    for k, constraint in enumerate(constraints):
        g, lb, ub = _constraint_parts(constraint, k)
        name = f"constraints[{k}]"
        width = _probe_width(g, start, vectorized, name)
        low = np.broadcast_to(np.asarray(lb, dtype=float), (width,))
        high = np.broadcast_to(np.asarray(ub, dtype=float), (width,))
        if np.any(np.isnan(low) | np.isnan(high)) or np.any(low > high):
            raise ValueError(f"{name}: its bounds must satisfy lb <= ub")
        if np.any(np.isneginf(low) & np.isposinf(high)):
            raise ValueError(f"{name}: a component without any finite bound constrains nothing")
        functions.append(g)
        widths.append(width)
        names.append(name)
        component_names.extend(f"{name}[{j}]" for j in range(width))
        lower.extend(low)
        upper.extend(high)
        sizes.append(width)
    task = FunctionTask(functions, widths, names, errors)
    return _run.run(
        variables,
        _run.Constraints(component_names, lower, upper, sizes),
        task,
        np.array,
        method=method, options=options, seed=seed, workers=workers, vectorized=vectorized,
        callback=callback, disp=disp, errors=errors,
    )
