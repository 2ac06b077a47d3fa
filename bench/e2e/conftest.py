"""The end-to-end fixtures (tests/e2e/conftest.py) for the benchmark scripts here.

These files are not collected by the end-to-end test run; run them one by one
through the test namespace (see bench/README.md):

    QUENLITH_BINARY=build/e2e/src/quenlith tests/e2e/run.sh ../../bench/e2e/bench_startup.py -s
"""

import importlib.util
import sys
from pathlib import Path

E2E = Path(__file__).resolve().parents[2] / "tests" / "e2e"
sys.path.insert(0, str(E2E))
sys.path.insert(0, str(Path(__file__).resolve().parent))

# Loaded under its own name: this file is the "conftest" module here.
_spec = importlib.util.spec_from_file_location("quenlith_e2e_conftest", E2E / "conftest.py")
_fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_fixtures)
globals().update({name: value for name, value in vars(_fixtures).items() if not name.startswith("__")})
