"""cmake --install puts an importable package below the prefix, in the interpreter's
site-packages layout."""

import os
import pathlib
import subprocess
import sys

import pytest


@pytest.mark.skipif(not os.environ.get("VARNO_BUILD_DIR"), reason="VARNO_BUILD_DIR names no build")
def test_the_installed_package_imports_and_runs(fresh_folder):
    prefix = fresh_folder / "prefix"
    subprocess.run(["cmake", "--install", os.environ["VARNO_BUILD_DIR"], "--prefix", str(prefix)],
                   check=True, capture_output=True)
    site = prefix / os.environ["VARNO_PYTHON_INSTALL_DIR"]
    assert (site / "varno" / "__init__.py").is_file()
    # Nothing of the build tree: only the installed package and the installed library.
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(site)
    script = ("import varno; r = varno.minimize(lambda x: (x[0] - 0.5) ** 2, [0.0], "
              "bounds=[(-1, 1)]); print(varno.__file__, r.status)")
    finished = subprocess.run([sys.executable, "-c", script], env=environment, check=True,
                              capture_output=True, text=True)
    location, status = finished.stdout.split()
    assert pathlib.Path(location).is_relative_to(site)
    assert status == "52"
