import os
import pathlib
import shutil

import pytest

SAMPLE = pathlib.Path(os.environ.get("HONMON_SAMPLE", pathlib.Path(__file__).resolve().parents[2] / "examples" / "sample"))


@pytest.fixture
def sample(tmp_path):
    """A copy of the bundled sample that a test may damage."""
    copy = tmp_path / "sample"
    shutil.copytree(SAMPLE, copy)
    return copy


@pytest.fixture
def expected():
    return (SAMPLE / "HONMON.expected").read_bytes()
