"""Convergence pictures from a result and from the runner's history file."""

import os
import pathlib
import shutil
import subprocess
import sys

import matplotlib
import numpy as np
import pytest

matplotlib.use("Agg")

import varno  # noqa: E402
import varno.plot  # noqa: E402

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "problems"


def is_png(path):
    return path.stat().st_size > 1000 and path.read_bytes()[:8] == PNG_SIGNATURE


def readme_run():
    """The run the README's picture shows: a constrained Rosenbrock with differential
    evolution."""
    return varno.minimize(
        lambda x: float(100 * (x[1] - x[0] ** 2) ** 2 + (1 - x[0]) ** 2),
        bounds=[(-2.0, 2.0), (-2.0, 2.0)], method="de", seed=3,
        constraints={"type": "ineq", "fun": lambda x: 1.0 - x[0] ** 2 - x[1] ** 2})


def test_convergence_of_a_result_writes_a_png(fresh_folder):
    import matplotlib.pyplot as plt

    result = readme_run()
    ax = varno.plot.convergence(result)
    curve = ax.lines[0].get_ydata()
    finite = curve[np.isfinite(curve)]
    assert np.all(np.diff(finite) <= 0)  # the best so far only improves
    assert finite[-1] == pytest.approx(result.fun)
    assert len(ax.figure.axes) == 2  # some designs were infeasible: the violation axis
    ax.set_title("varno.minimize(method=\"de\"): constrained Rosenbrock")
    ax.figure.tight_layout()
    picture = fresh_folder / "convergence.png"
    ax.figure.savefig(picture, dpi=100)
    plt.close(ax.figure)
    assert is_png(picture)
    # The README's picture is this one; VARNO_DOCS_DIR names where to refresh it.
    if os.environ.get("VARNO_DOCS_DIR"):
        shutil.copy(picture, pathlib.Path(os.environ["VARNO_DOCS_DIR"]) / "convergence.png")


@pytest.mark.skipif(not os.environ.get("VARNO_RUNNER"), reason="VARNO_RUNNER names no runner")
def test_the_command_draws_a_runner_history(fresh_folder):
    problem = EXAMPLES / "pressure_vessel.json"
    history = fresh_folder / "history.csv"
    subprocess.run([os.environ["VARNO_RUNNER"], str(problem), "-q", "-m", "de", "--seed", "5",
                    "--history", str(history), "-o", str(fresh_folder / "result.json")],
                   check=True)
    read = varno.plot.read_history(history, problem)
    # The same violations as a run of the same problem from Python.
    again = varno.solve(varno.Problem.from_file(problem), method="de", seed=5)
    np.testing.assert_allclose(read["maxcv"], again.history.maxcv, rtol=1e-12)
    assert (read["maxcv"] > 0).any() and (read["maxcv"] == 0).any()
    assert varno.plot.read_history(history)["maxcv"] is None
    for extra, note in (([], "without --problem"), (["--problem", str(problem)], None)):
        finished = subprocess.run(
            [sys.executable, "-m", "varno.plot", str(history), "-o", "picture.png", *extra],
            capture_output=True, text=True, env={**os.environ, "MPLBACKEND": "Agg"})
        assert finished.returncode == 0, finished.stderr
        assert (note in finished.stderr) if note else finished.stderr == ""
        assert is_png(fresh_folder / "picture.png")
        (fresh_folder / "picture.png").unlink()


def test_the_command_refuses_a_file_that_is_no_history(fresh_folder):
    (fresh_folder / "other.csv").write_text("a,b\n1,2\n")
    finished = subprocess.run([sys.executable, "-m", "varno.plot", "other.csv"],
                              capture_output=True, text=True)
    assert finished.returncode == 2
    assert "not a varno history file" in finished.stderr
