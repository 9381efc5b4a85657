"""The result of a run: scipy's ``OptimizeResult`` when scipy is there, else an equivalent."""

try:
    from scipy.optimize import OptimizeResult
except ImportError:  # scipy is optional: the same attribute-access dictionary

    class OptimizeResult(dict):
        """A dictionary whose keys are also attributes, as scipy's."""

        def __getattr__(self, name):
            try:
                return self[name]
            except KeyError as missing:
                raise AttributeError(name) from missing

        __setattr__ = dict.__setitem__
        __delattr__ = dict.__delitem__

        def __dir__(self):
            return list(self.keys())


__all__ = ["OptimizeResult"]
