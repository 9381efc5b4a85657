#!/usr/bin/env python3
"""Parallel efficiency of `varno --mpi` beside `varno --jobs` on the same number of workers.

Differential evolution with a population of 64 (a batch of 64 designs per iteration) on a
problem whose evaluation is an external program that sleeps 20 ms (bench/sleep_evaluator).
A run's time per design is taken from the runner's progress lines (one per iteration) between
the first and the last, so that starting and ending the job, and the first batch, do not
count. Every configuration runs --repeats times, the rounds one after the other so that a
change in the machine's load touches all configurations alike, and the median counts.
Efficiency = (time per design of one worker in one process) / (workers * time per design);
"bound" is what a batch of 64 allows: 64 / (workers * rounds), rounds = ceil(64 / workers).
Last, the cost of a design sent over MPI, from a formula evaluation that costs next to nothing.

    bench/mpi_efficiency.py [--build build] [--iterations 10] [--workers 1,2,4,8,14]
                            [--repeats 3]
"""
import argparse
import json
import math
import os
import re
import subprocess
import statistics
import sys
import tempfile
import time

POPULATION = 64
PROGRESS = re.compile(r"iteration (\d+)\s+evaluations (\d+)")


def timed_progress(command, environment):
    """Runs the command and returns (seconds, evaluations) between its first and last
    progress line."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True, env=environment)
    marks = []
    for line in process.stderr:
        match = PROGRESS.search(line)
        if match:
            marks.append((time.monotonic(), int(match.group(2))))
    if process.wait() != 0:
        sys.exit("failed: " + " ".join(command))
    if len(marks) < 2:
        sys.exit("fewer than two progress lines: " + " ".join(command))
    return marks[-1][0] - marks[0][0], marks[-1][1] - marks[0][1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--iterations", type=int, default=10)
    parser.add_argument("--workers", default="1,2,4,8,14")
    parser.add_argument("--latency-iterations", type=int, default=300)
    parser.add_argument("--repeats", type=int, default=3)
    options = parser.parse_args()
    workers = [int(w) for w in options.workers.split(",")]
    varno = os.path.abspath(os.path.join(options.build, "tools", "varno"))
    evaluator = os.path.abspath(os.path.join(options.build, "bench", "sleep_evaluator"))
    environment = dict(os.environ)
    if os.geteuid() == 0:  # Open MPI refuses root unless told
        environment.update(OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    mpirun = ["mpirun", "--oversubscribe", "--bind-to", "none"]

    variables = [{"name": f"x{i}", "kind": "real", "low": -5, "high": 5} for i in range(4)]
    folder = tempfile.mkdtemp(prefix="varno_mpi_bench_")
    slow = os.path.join(folder, "slow.json")
    with open(slow, "w") as f:
        json.dump({"command": [evaluator], "variables": variables, "objective": "f"}, f)
    cheap = os.path.join(folder, "cheap.json")
    with open(cheap, "w") as f:
        json.dump({"variables": variables, "objective": "x0^2 + x1^2 + x2^2 + x3^2"}, f)

    def run(problem, iterations, jobs=1, ranks=0):
        command = [varno, problem, "-m", "de", "--seed", "1", "-p", f"populationSize={POPULATION}",
                   "-p", f"maximumNumberOfIterations={iterations}", "-p", "stoppingStepwidth=1e-300",
                   "--jobs", str(jobs)]
        if ranks:
            command = mpirun + ["-n", str(ranks)] + command + ["--mpi"]
        seconds, designs = timed_progress(command, environment)
        return seconds / designs

    # (label, workers, jobs, ranks) of every configuration; one worker in one process first.
    configurations = [("serial", 1, 1, 0)]
    for count in workers:
        if count > 1:
            configurations.append(("jobs", count, count, 0))
        configurations.append(("mpi", count, 1, count + 1))
    times = {c: [] for c in configurations}
    for _ in range(options.repeats):
        for c in configurations:
            times[c].append(run(slow, options.iterations, jobs=c[2], ranks=c[3]))
    median = {c: statistics.median(t) for c, t in times.items()}
    serial = median[("serial", 1, 1, 0)]
    print(f"DE, population {POPULATION}, {options.iterations} iterations, an external program "
          f"of 20 ms, medians of {options.repeats}; one worker in one process: "
          f"{serial * 1e3:.3f} ms per design\n")
    print("| workers | bound | --jobs: ms per design | --jobs: efficiency "
          "| --mpi: ms per design | --mpi: efficiency |")
    print("|---:|---:|---:|---:|---:|---:|")
    for count in workers:
        threads = median[("jobs", count, count, 0)] if count > 1 else serial
        ranks = median[("mpi", count, 1, count + 1)]
        bound = POPULATION / (count * math.ceil(POPULATION / count))
        print(f"| {count} | {bound:.3f} | {threads * 1e3:.3f} | {serial / (count * threads):.3f} "
              f"| {ranks * 1e3:.3f} | {serial / (count * ranks):.3f} |")

    local = run(cheap, options.latency_iterations)
    one = run(cheap, options.latency_iterations, ranks=2)
    many = run(cheap, options.latency_iterations, ranks=max(workers) + 1)
    print(f"\nA formula of no cost, {options.latency_iterations} iterations: "
          f"{local * 1e6:.1f} us per design in one process; over MPI with one worker "
          f"{one * 1e6:.1f} us (a round trip of {(one - local) * 1e6:.1f} us more); with "
          f"{max(workers)} workers {many * 1e6:.1f} us, that is {1 / many:.0f} designs per "
          f"second through rank 0")


if __name__ == "__main__":
    main()
