"""Runs pytest, or says why it cannot and exits 77 (ctest counts it skipped)."""

import sys

try:
    import pytest
except ImportError:
    print("skipped: pytest is not installed (Debian: python3-pytest, or tools/install-deps.sh)")
    sys.exit(77)
sys.exit(pytest.main(sys.argv[1:]))
