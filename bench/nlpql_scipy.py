"""scipy's SLSQP for nlpql_bench: reads problems from stdin and asks for every value.

Protocol, one line per message: "problem NAME n m me", then the lower bounds, the upper
bounds, the start and the finite-difference steps, one line each. Values are requested with
"eval x..." and answered with "f g...". The final point is sent as "result x...". "quit" ends
the script. Gradients are forward differences with the given steps, backwards at the upper
bound, as the other solvers of the benchmark use them.
"""

import sys

import numpy as np
from scipy.optimize import minimize

FUNCTION_TOLERANCE = 1e-12
ITERATIONS = 100


def numbers(line):
    return [float(v) for v in line.split()]


class Problem:
    def __init__(self, header):
        _, self.name, n, m, me = header.split()
        self.n, self.m, self.me = int(n), int(m), int(me)
        self.low = np.array(numbers(sys.stdin.readline()))
        self.high = np.array(numbers(sys.stdin.readline()))
        self.start = np.array(numbers(sys.stdin.readline()))
        self.steps = np.array(numbers(sys.stdin.readline()))
        self.cache = {}

    def values(self, x):
        key = tuple(float(v) for v in x)
        if key not in self.cache:
            sys.stdout.write("eval " + " ".join(repr(v) for v in key) + "\n")
            sys.stdout.flush()
            self.cache[key] = np.array(numbers(sys.stdin.readline()))
        return self.cache[key]

    def jacobian(self, x, k):
        base = self.values(x)[k]
        rows = []
        for i in range(self.n):
            h = self.steps[i]
            if x[i] + h > self.high[i]:
                h = -h
            xs = np.array(x, dtype=float)
            xs[i] += h
            rows.append((self.values(xs)[k] - base) / h)
        return np.array(rows).T

    def solve(self):
        constraints = []
        if self.me > 0:
            constraints.append({
                "type": "eq",
                "fun": lambda x: self.values(x)[1:1 + self.me],
                "jac": lambda x: self.jacobian(x, slice(1, 1 + self.me)),
            })
        if self.m > self.me:
            constraints.append({
                "type": "ineq",
                "fun": lambda x: self.values(x)[1 + self.me:],
                "jac": lambda x: self.jacobian(x, slice(1 + self.me, None)),
            })
        try:
            result = minimize(lambda x: self.values(x)[0], self.start,
                              jac=lambda x: self.jacobian(x, 0), method="SLSQP",
                              bounds=list(zip(self.low, self.high)), constraints=constraints,
                              options={"ftol": FUNCTION_TOLERANCE, "maxiter": ITERATIONS})
            x = result.x
        except (ValueError, ArithmeticError):
            x = self.start
        sys.stdout.write("result " + " ".join(repr(float(v)) for v in x) + "\n")
        sys.stdout.flush()


def main():
    for header in sys.stdin:
        if header.startswith("quit"):
            return
        Problem(header).solve()


if __name__ == "__main__":
    main()
