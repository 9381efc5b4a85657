"""varno: numerical optimization with six methods over five kinds of design variables.

``varno.minimize`` follows ``scipy.optimize.minimize``; ``varno.Problem`` and ``varno.solve``
describe problems with integer, stepped, list and string variables by name;
``varno.plot.convergence`` draws a run.
"""

from ._minimize import minimize
from ._problem import Problem, solve
from ._result import OptimizeResult
from ._run import METHODS as _METHODS

#: The methods' names, as ``method=`` takes them.
METHODS = tuple(_METHODS)

__all__ = ["METHODS", "OptimizeResult", "Problem", "minimize", "solve"]
