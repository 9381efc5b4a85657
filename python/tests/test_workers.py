"""workers: processes, any map-like executor, a dask cluster; all give the run of workers=1."""

import concurrent.futures
import pathlib

import numpy as np
import pytest

import varno

RUN = dict(method="de", bounds=[(-1.0, 1.0)] * 3, seed=7,
           options={"maximumNumberOfIterations": 15})


def shifted_sphere(x):
    return float(np.sum((x - 0.25) ** 2))


def budget(x):
    return 1.0 - x[0] - x[1]


CONSTRAINTS = [{"type": "ineq", "fun": budget}]


@pytest.fixture(scope="module")
def serial():
    return varno.minimize(shifted_sphere, constraints=CONSTRAINTS, **RUN)


def same_run(result, serial):
    np.testing.assert_array_equal(result.history.x, serial.history.x)
    np.testing.assert_array_equal(result.x, serial.x)
    assert result.nfev == serial.nfev


def test_worker_processes(serial):
    same_run(varno.minimize(shifted_sphere, constraints=CONSTRAINTS, workers=2, **RUN), serial)


def test_an_executor_map(serial):
    with concurrent.futures.ProcessPoolExecutor(2) as executor:
        same_run(varno.minimize(shifted_sphere, constraints=CONSTRAINTS, workers=executor.map,
                                **RUN), serial)


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_a_dask_cluster(serial):
    distributed = pytest.importorskip("dask.distributed")
    # Threads in this process keep the cluster quick to start and stop.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=":0") as cluster:
        with distributed.Client(cluster) as client:
            executor = client.get_executor()
            same_run(varno.minimize(shifted_sphere, constraints=CONSTRAINTS,
                                    workers=executor.map, **RUN), serial)


def test_an_unpicklable_function_is_refused_with_the_reason():
    with pytest.raises(TypeError, match="must be picklable"):
        varno.minimize(lambda x: 0.0, workers=2, **RUN)


@pytest.mark.parametrize("workers, error", [(0, ValueError), ("two", TypeError)])
def test_invalid_workers(workers, error):
    with pytest.raises(error, match="workers"):
        varno.minimize(shifted_sphere, workers=workers, **RUN)


def test_a_problem_file_travels_to_the_workers():
    examples = pathlib.Path(__file__).resolve().parents[2] / "examples" / "problems"
    vessel = varno.Problem.from_file(examples / "pressure_vessel.json")
    runs = [varno.solve(vessel, method="de", seed=2, workers=w,
                        options={"maximumNumberOfIterations": 10}) for w in (1, 2)]
    np.testing.assert_array_equal(runs[0].history.x, runs[1].history.x)
    assert runs[0].x == runs[1].x
