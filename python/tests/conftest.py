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


class FaultFs:
    """A folder served through the fault file system (tests/fault_fs/fault_fs.cpp
    says how rules are written): mount(source, rules) gives the mount point,
    set_rules(rules) replaces the rules in one step. Every mount is undone
    at the end of the test, and by the file system itself if this process
    ends first."""

    def __init__(self, program, work):
        self._program = program
        self._work = work
        self._daemons = []

    def mount(self, source, rules=()):
        point = self._work / f"fault-fs-{len(self._daemons)}"
        point.mkdir()
        self._control = point.with_suffix(".rules")
        self.set_rules(rules)
        daemon = subprocess.Popen(
            [self._program, "--end-with-parent", "--control", str(self._control), str(source), str(point)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=open(point.with_suffix(".err"), "wb"))
        self._daemons.append((daemon, point))
        if daemon.stdout.readline() != b"mounted\n":
            pytest.fail(f"the fault file system did not mount: {point.with_suffix('.err').read_text()}")
        return point

    def set_rules(self, rules):
        following = self._control.with_suffix(".next")
        following.write_text("".join(rule + "\n" for rule in rules))
        os.replace(following, self._control)

    def undo(self):
        for daemon, point in self._daemons:
            daemon.terminate()
            try:
                daemon.wait(timeout=20)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
            if os.path.ismount(point):
                subprocess.run(["fusermount3", "-uz", str(point)], check=False)


def fault_fs_unavailable():
    program = os.environ.get("HONMON_FAULT_FS", "")
    if not program:
        return "fault_fs was not built (no libfuse3: Debian libfuse3-dev)"
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing (no FUSE in this kernel or container)"
    if shutil.which("fusermount3") is None:
        return "fusermount3 is missing (Debian: apt install fuse3)"
    return None


@pytest.fixture
def fault_fs(tmp_path):
    """The fault file system, or the test skipped saying why it cannot run."""
    why = fault_fs_unavailable()
    if why:
        pytest.skip(f"no fault file system: {why}")
    mounts = FaultFs(os.environ["HONMON_FAULT_FS"], tmp_path)
    yield mounts
    mounts.undo()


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
