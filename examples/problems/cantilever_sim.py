#!/usr/bin/env python3
"""Stand-in for a simulation program: reads one design as JSON on standard input and writes
its responses as JSON on standard output, as the varno runner expects."""
import json
import sys

design = json.load(sys.stdin)
b = design["width"]       # mm
h = design["height"]      # mm
load = 5000.0             # N at the tip
length = 2000.0           # mm
modulus = 210000.0        # N/mm^2, steel

inertia = b * h**3 / 12.0
json.dump({
    "area": b * h,
    "stress": load * length * (h / 2.0) / inertia,
    "deflection": load * length**3 / (3.0 * modulus * inertia),
}, sys.stdout)
