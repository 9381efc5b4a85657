#!/usr/bin/env python3
"""Fuzzes the varno runner with generated problem files and option sets.

Every case is a small problem file, either valid or broken in one known way, run with a random
method and options. A case fails when the runner is ended by a signal, reports a sanitizer
finding, runs past its time limit, exits 0 for a broken file, or writes anything but one JSON
document to standard output.

    fuzz_runner.py VARNO [--cases N] [--seed S]
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

METHODS = ["de", "sevol", "siman", "arm", "nlpql", "mip"]
# Per case; a run that takes longer counts as a hang.
CASE_TIMEOUT_SECONDS = 60
SANITIZER_MARKS = ("runtime error:", "AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer")


def variable(rng, index, kinds):
    name = "v%d" % index
    kind = rng.choice(kinds)
    if kind == "real":
        low = rng.choice([-10.0, 0.0, 1.0, -1e10])
        high = low + rng.choice([1.0, 5.0, 1e10])
        entry = {"name": name, "kind": "real", "low": low, "high": high}
        if rng.random() < 0.5:
            entry["start"] = low + (high - low) * rng.random()
    elif kind == "integer":
        low = rng.randint(-5, 5)
        entry = {"name": name, "kind": "integer", "low": low, "high": low + rng.randint(1, 10)}
        if rng.random() < 0.3:
            entry["low"] = float(entry["low"])
    elif kind == "stepped":
        entry = {"name": name, "kind": "stepped", "low": 0.0, "high": 2.0, "step": 0.5}
    elif kind == "list":
        entry = {"name": name, "kind": "list", "values": sorted(rng.sample([1, 2, 3, 5, 8, 13], 3))}
    else:
        entry = {"name": name, "kind": "string", "values": ["a", "b", "c"][: rng.randint(2, 3)]}
    if kind != "real" and rng.random() < 0.5:
        entry["relaxable"] = rng.random() < 0.5
    return entry


def valid_problem(rng):
    discrete = rng.random() < 0.5
    kinds = ["real", "integer", "stepped", "list", "string"] if discrete else ["real"]
    variables = [variable(rng, i, kinds) for i in range(rng.randint(1, 4))]
    names = [v["name"] for v in variables]
    objective = " + ".join("(%s - %d)^2" % (n, rng.randint(-2, 2)) for n in names)
    problem = {"variables": variables, "objective": objective}
    if rng.random() < 0.5:
        bound = rng.choice(["lower", "upper", "equal"])
        problem["constraints"] = [{"name": "c0", "formula": " + ".join(names), bound: rng.uniform(-1, 3)}]
    return problem


# Breakages that every correct reader refuses, each a function of a valid problem.
def broken_problem(rng, problem):
    v = problem["variables"][0]
    breakages = [
        lambda: v.pop("name"),
        lambda: v.update(kind="complex"),
        lambda: v.update(strat=1),
        lambda: problem.update(objectiv="x"),
        lambda: problem.update(objective="undefined_name + 1"),
        lambda: problem.update(objective="(((" ),
        lambda: v.update(name="_e"),
        lambda: v.update(name="9x"),
        lambda: v.update(name="v" * 200),
        lambda: problem.update(variables=[]),
        lambda: problem.update(variables=problem["variables"] + [dict(v)]),
        lambda: v.update(kind="stepped", low=0, high=1, step=rng.choice([0, -0.5])),
        lambda: v.update(kind="integer", low=0.5, high=3),
        lambda: v.update(kind="integer", low=0, high=1e10),
        lambda: v.update(kind="real", low=2, high=1),
        lambda: problem.update(constraints=[{"name": "c", "formula": "1"}]),
        lambda: problem.update(constraints=[{"name": "c", "formula": "1", "lower": 0, "upper": 1}]),
    ]
    rng.choice(breakages)()
    return json.dumps(problem)


def broken_text(rng, text):
    return rng.choice([
        text + "\0garbage",
        text + " trailing",
        text[: rng.randint(0, len(text) - 1)],
        text.replace("1", "1e400", 1) if "1" in text else "{",
        "",
        "[1, 2]",
    ])


def options(rng):
    method = rng.choice(METHODS)
    args = ["-m", method, "--seed", str(rng.randint(0, 99)), "--max-evaluations", str(rng.choice([1, 20, 200]))]
    if rng.random() < 0.3:
        args += ["-j", str(rng.randint(1, 4))]
    if rng.random() < 0.2:
        args += ["-p", rng.choice(["maximumNumberOfIterations=2", "populationSize=3", "sexuality=99",
                                    "bogus=1", "window=2", "maximumOfEvaluations=-1", "accuracy=x"])]
    if rng.random() < 0.15:
        args += ["--starts", str(rng.randint(1, 4))]
    if rng.random() < 0.1:
        args += rng.choice([["--bogus"], ["-j", "0"], ["-t", "-1"], ["--history", "/dev/full"],
                            ["--starts", "0"], ["--max-evaluations", "-3"]])
    return args


def run_case(varno, folder, rng, index):
    problem = valid_problem(rng)
    choice = rng.random()
    if choice < 0.4:
        text, invalid = json.dumps(problem), False
    elif choice < 0.8:
        text, invalid = broken_problem(rng, problem), True
    else:
        text, invalid = broken_text(rng, json.dumps(problem)), True
    path = os.path.join(folder, "case%d.json" % index)
    with open(path, "w") as f:
        f.write(text)
    args = [varno, path, "-q"] + options(rng)
    try:
        done = subprocess.run(args, capture_output=True, timeout=CASE_TIMEOUT_SECONDS, cwd=folder)
    except subprocess.TimeoutExpired:
        return "hang"
    stderr = done.stderr.decode(errors="replace")
    options_text = " ".join(args[2:])
    if done.returncode < 0:
        return "ended by signal %d with %s: %s" % (-done.returncode, options_text, stderr[-3000:])
    if any(mark in stderr for mark in SANITIZER_MARKS):
        return "sanitizer with %s: %s" % (options_text, stderr[:3000])
    if invalid and done.returncode == 0:
        return "exit 0 for a broken file"
    out = done.stdout.decode(errors="replace")
    if out.strip():
        try:
            json.loads(out)
        except ValueError:
            return "standard output is not one JSON document: " + out[:300]
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("varno")
    parser.add_argument("--cases", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    a = parser.parse_args()
    a.varno = os.path.abspath(a.varno)
    rng = random.Random(a.seed)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="varno_fuzz_") as folder:
        for index in range(a.cases):
            problem = run_case(a.varno, folder, rng, index)
            if problem is not None:
                failures += 1
                with open(os.path.join(folder, "case%d.json" % index), "rb") as f:
                    content = f.read()[:500]
                print("case %d: %s\n  file: %r" % (index, problem, content), file=sys.stderr)
    if failures:
        print("%d of %d cases failed" % (failures, a.cases), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
