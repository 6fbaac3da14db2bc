"""Runs pytest on the given arguments, or says which module is missing and exits 77 (skipped).

    run_pytest.py MODULE,MODULE -- PYTEST ARGUMENTS
"""
import importlib
import sys

needed, _, arguments = sys.argv[1], sys.argv[2], sys.argv[3:]
for module in ["pytest"] + [m for m in needed.split(",") if m]:
    try:
        importlib.import_module(module)
    except ImportError:
        print(f"skipped: {sys.executable} has no module {module}")
        sys.exit(77)

import pytest  # noqa: E402

sys.exit(pytest.main(arguments))
