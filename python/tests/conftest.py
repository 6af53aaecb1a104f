import os
import pathlib
import shutil
import subprocess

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


@pytest.fixture
def large_set(tmp_path):
    """A set of one entry of about 5 MB in blocks of 64 KiB (honmonpack's
    default), enough for a reader to decode ahead: its index and the bytes
    of its entry."""
    packer = os.environ.get("HONMONPACK")
    if not packer:
        pytest.skip("needs honmonpack (HONMONPACK)")
    words = [bytes(f"word{n:04d}", "ascii") * (1 + n % 3) for n in range(600)]
    text = b" ".join(words[(n * 7919) % len(words)] for n in range(400000))
    (tmp_path / "large.txt").write_bytes(text)
    subprocess.run([packer, "--index", str(tmp_path / "set" / "dict.idx"), f"BIG.DAT={tmp_path / 'large.txt'}"],
                   check=True, timeout=60)
    return tmp_path / "set" / "dict.idx", text
