"""Ending a run early: the iteration callback, StopIteration, Ctrl-C; the progress line."""

import os
import signal

import numpy as np
import pytest

import varno

RUN = dict(bounds=[(-1.0, 1.0)] * 3, method="de", seed=5)
INTERRUPTED = 16  # the library's status of a run the caller stopped


def sphere(x):
    return float(np.sum(x ** 2))


def test_callback_after_every_iteration_and_stop_iteration_ends_the_run():
    seen = []

    def callback(intermediate_result):
        seen.append(intermediate_result)
        if intermediate_result.nit == 4:
            raise StopIteration

    r = varno.minimize(sphere, callback=callback, **RUN)
    assert [s.nit for s in seen] == [1, 2, 3, 4]  # differential evolution: a batch an iteration
    assert all(s.fun == pytest.approx(sphere(s.x)) for s in seen)
    assert all(a.fun >= b.fun for a, b in zip(seen, seen[1:]))  # the best so far
    assert r.status == INTERRUPTED and not r.success
    assert r.message == "Interrupted"
    assert r.nfev == seen[-1].nfev


def test_another_exception_in_the_callback_is_raised():
    def callback(intermediate_result):
        raise LookupError("from the callback")

    with pytest.raises(LookupError, match="from the callback"):
        varno.minimize(sphere, callback=callback, **RUN)


def test_ctrl_c_ends_the_run_and_raises_keyboard_interrupt():
    calls = []

    def fun(x):
        calls.append(1)
        if len(calls) == 25:
            os.kill(os.getpid(), signal.SIGINT)
        return sphere(x)

    with pytest.raises(KeyboardInterrupt):
        varno.minimize(fun, **RUN)
    assert 25 <= len(calls) < 30  # the run ended at once
    assert varno.minimize(sphere, **RUN).success  # and the next one runs normally


def test_disp_prints_the_progress_line(capsys):
    varno.minimize(sphere, disp=True, options={"maximumNumberOfIterations": 3}, **RUN)
    lines = capsys.readouterr().out.splitlines()
    assert lines and all(line.startswith("iteration ") for line in lines)
    assert "evaluations" in lines[-1] and "best objective" in lines[-1]
