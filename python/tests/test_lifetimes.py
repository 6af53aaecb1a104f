"""A reader across threads and processes: close() while another thread
reads, and a fork after reads in order or during one."""

import hashlib
import multiprocessing
import os
import threading
import time

import pytest

import honmon
from honmon import _reader


def _until(condition, seconds=60):
    """Waits for `condition`, for a state another thread reaches; false
    when it is not reached."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.001)
    return True


class HeldRead:
    """A stand-in for the library's read, held until released: a read under
    way, for as long as a test needs. It records what happened, and after a
    close it reads nothing (the real read would use freed memory)."""

    def __init__(self, monkeypatch):
        self.events = []
        self.inside = threading.Event()
        self.release = threading.Event()
        self._real_read = _reader._read_at
        real_close = _reader.lib.honmon_reader_close
        monkeypatch.setattr(_reader, "_read_at", self)

        def recording_close(handle):
            self.events.append("closed")
            real_close(handle)

        monkeypatch.setattr(_reader.lib, "honmon_reader_close", recording_close)

    def __call__(self, handle, *arguments):
        self.events.append("read begins")
        self.inside.set()
        assert self.release.wait(60)
        self.events.append("read ends")
        if "closed" in self.events:
            return 14  # invalid_argument: the reader was closed under the read
        return self._real_read(handle, *arguments)


def test_close_waits_for_the_read_under_way_and_later_reads_raise(sample, expected, monkeypatch):
    reader = honmon.open(sample / "dict.idx")
    held = HeldRead(monkeypatch)
    got = {}
    reading = threading.Thread(target=lambda: got.update(bytes=reader.read(2048, 10)))
    reading.start()
    assert held.inside.wait(60)
    closing = threading.Thread(target=reader.close)
    closing.start()
    assert _until(lambda: reader.closed)
    with pytest.raises(ValueError):
        reader.read(0, 1)
    with pytest.raises(ValueError):
        reader.open("stars.dat")
    held.release.set()
    reading.join(60)
    closing.join(60)
    assert held.events == ["read begins", "read ends", "closed"]
    assert got["bytes"] == expected[2048:2058]
    reader.close()  # a second close does nothing
    assert held.events.count("closed") == 1


def _read_from(reader, begin, results):
    with reader.open_entry(0) as data:
        data.seek(begin)
        results.put(hashlib.sha256(data.read()).hexdigest())


def test_a_child_forked_after_reads_in_order_reads_as_the_parent(large_set):
    index, text = large_set
    context = multiprocessing.get_context("fork")
    with honmon.open(index, workers=2) as reader:
        with reader.open_entry(0) as data:
            for at in range(0, 400000, 50000):  # in order: the reader decodes ahead
                assert data.read(50000) == text[at:at + 50000]
        results = context.Queue()
        child = context.Process(target=_read_from, args=(reader, 400000, results))
        child.start()
        child.join(60)
        if child.is_alive():
            child.kill()
            child.join()
        assert child.exitcode == 0, "the child did not end by itself (it hung on its read)"
        assert results.get(timeout=10) == hashlib.sha256(text[400000:]).hexdigest()
        # The parent reads on.
        assert reader.read(len(reader.read(0, 2048)), 100) == text[:100]


def test_a_fork_waits_for_a_read_under_way_in_another_thread(sample, monkeypatch):
    reader = honmon.open(sample / "dict.idx")
    held = HeldRead(monkeypatch)
    reading = threading.Thread(target=lambda: reader.read(2048, 10))
    reading.start()
    assert held.inside.wait(60)
    child = {}

    def fork():
        pid = os.fork()
        if pid == 0:
            # Only this thread is in the child: no read may count as under way.
            os._exit(0 if reader._uses.under_way == 0 and "read ends" in held.events else 3)
        child["status"] = os.waitpid(pid, 0)[1]

    forking = threading.Thread(target=fork)
    forking.start()
    fork_waited = _until(lambda: reader._uses.forking, 20)
    held.release.set()
    forking.join(60)
    reading.join(60)
    assert fork_waited, "the fork did not wait for the read under way"
    assert os.waitstatus_to_exitcode(child["status"]) == 0
    reader.close()
