"""Evaluation of the designs of a batch: one call per design, one call per batch
(``vectorized``), or the designs spread over worker processes or any map-like executor.

A *task* turns designs into the user's responses: a row of numbers in, the responses
(objective first, then every constraint component) and their validity flags out. Tasks are
picklable whenever the user's functions are, so that worker processes can run them.
"""

import concurrent.futures
import math
import os
import pickle

import numpy as np

ERROR_MODES = ("raise", "fail")


def _check_width(values, width, what):
    if values.size != width:
        raise ValueError(
            f"{what} returned {values.size} values where it returned {width} before"
        )


class FunctionTask:
    """Responses from the user's functions: ``functions[0]`` is the objective (one value), each
    further function gives ``widths[k]`` constraint values. ``to_argument`` turns a row (or, for
    a vectorized task, the 2-D array of rows) into what the functions take."""

    def __init__(self, functions, widths, names, errors, to_argument=None):
        self.functions = list(functions)
        self.widths = list(widths)
        self.names = list(names)
        self.errors = errors
        self.to_argument = to_argument
        self.width = sum(self.widths)

    def _argument(self, rows):
        return rows if self.to_argument is None else self.to_argument(rows)

    def __call__(self, row):
        """The responses of one design."""
        argument = self._argument(row)
        values = np.empty(self.width)
        at = 0
        for function, width, name in zip(self.functions, self.widths, self.names):
            try:
                result = np.asarray(function(argument), dtype=float).ravel()
            except Exception:
                if self.errors == "raise":
                    raise
                result = np.full(width, np.nan)
            _check_width(result, width, name)
            values[at : at + width] = result
            at += width
        return values, np.isfinite(values)

    def batch(self, rows):
        """The responses of every row, each function called once on all of them."""
        argument = self._argument(rows)
        count = len(rows)
        values = np.empty((count, self.width))
        at = 0
        for function, width, name in zip(self.functions, self.widths, self.names):
            try:
                result = np.asarray(function(argument), dtype=float).reshape(count, -1)
            except Exception:
                if self.errors == "raise":
                    raise
                result = np.full((count, width), np.nan)
            if result.shape[1] != width:
                raise ValueError(
                    f"{name} returned {result.shape[1]} values per design where it returned "
                    f"{width} before"
                )
            values[:, at : at + width] = result
            at += width
        return values, np.isfinite(values)

    def objective_only(self):
        """The objective when the responses are nothing else and errors propagate: then a
        batch is evaluated without the per-design bookkeeping."""
        if len(self.functions) == 1 and self.errors == "raise" and self.to_argument is None:
            return self.functions[0]
        return None


class ResponsesTask:
    """Responses from one function that computes them all at once and marks its own failures,
    such as the evaluator of a runner's problem file: ``responses(row) -> (values, valid)``."""

    def __init__(self, responses):
        self.responses = responses

    def __call__(self, row):
        values, valid = self.responses(row)
        values = np.asarray(values, dtype=float)
        return values, np.asarray(valid, dtype=bool) & np.isfinite(values)

    def batch(self, rows):
        pairs = [self(row) for row in rows]
        return np.array([p[0] for p in pairs]), np.array([p[1] for p in pairs])

    def objective_only(self):
        return None


def check_picklable(task, workers):
    """Worker processes receive the task by pickling: refuse at once what cannot travel."""
    try:
        pickle.dumps(task)
    except Exception as error:
        raise TypeError(
            f"workers={workers} evaluates in worker processes, so fun and every constraint "
            "function must be picklable (defined at a module's top level: not a lambda, a "
            f"local function or a bound method of an unpicklable object): {error}"
        ) from error


class ProcessMap:
    """``workers=N``: a pool of N worker processes for the duration of one run."""

    def __init__(self, workers):
        self.workers = workers
        self.pool = concurrent.futures.ProcessPoolExecutor(max_workers=workers)

    def __call__(self, function, rows):
        # A few chunks per worker: fewer round trips, and the load still evens out.
        chunk = max(1, math.ceil(len(rows) / (4 * self.workers)))
        return self.pool.map(function, rows, chunksize=chunk)

    def close(self):
        self.pool.shutdown(wait=True, cancel_futures=True)


def make_map(workers, task):
    """The map that spreads a batch, or None for evaluation in this process."""
    if callable(workers):
        return workers
    if isinstance(workers, bool) or not isinstance(workers, (int, np.integer)):
        raise TypeError(f"workers must be an int or a map-like callable, not {workers!r}")
    count = (os.cpu_count() or 1) if workers == -1 else int(workers)
    if count < 1:
        raise ValueError(f"workers must be at least 1 (or -1 for every processor): {workers}")
    if count == 1:
        return None
    check_picklable(task, workers)
    return ProcessMap(count)


class BatchEvaluator:
    """The function the library's run calls with every batch (a 2-D array, a row per design).
    Returns the library's responses, ``(values, valid)``, or None to stop the run; what stopped
    it is kept in ``error``. Keeps every evaluated design for the history."""

    def __init__(self, task, columns, mapper=None, vectorized=False):
        self.task = task
        self.columns = np.asarray(columns, dtype=np.intp)
        self.mapper = mapper
        self.vectorized = vectorized
        self.objective = None if (mapper or vectorized) else task.objective_only()
        self.error = None
        self.rows, self.values, self.valid = [], [], []

    def responses(self, rows):
        """The user's responses of every row, and their validity."""
        if self.vectorized:
            return self.task.batch(rows)
        if self.objective is not None:
            values = np.fromiter(map(self.objective, rows), dtype=float, count=len(rows))
            values = values.reshape(-1, 1)
            return values, np.isfinite(values)
        if self.mapper is not None:
            pairs = list(self.mapper(self.task, list(rows)))
        else:
            pairs = [self.task(row) for row in rows]
        if len(pairs) != len(rows):
            raise RuntimeError(
                f"the map returned {len(pairs)} results for {len(rows)} designs"
            )
        return np.array([p[0] for p in pairs]), np.array([p[1] for p in pairs])

    def __call__(self, rows):
        try:
            values, valid = self.responses(rows)
        except BaseException as error:  # also Ctrl-C: the run ends, the error is raised after it
            self.error = error
            return None
        self.rows.append(rows)
        self.values.append(values)
        self.valid.append(valid)
        return values[:, self.columns], valid[:, self.columns]

    def history(self, variables, responses):
        """Every evaluated row, its responses and their validity, as 2-D arrays."""
        if not self.rows:
            return (np.empty((0, variables)), np.empty((0, responses)),
                    np.empty((0, responses), dtype=bool))
        return np.vstack(self.rows), np.vstack(self.values), np.vstack(self.valid)
