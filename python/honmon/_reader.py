"""A set read in place, and its bytes as files.

Threads: several threads may read one Reader at once. close() (or the end
of its with block) waits for the reads under way in other threads, and
every read after it raises ValueError.

Processes: a child forked from a process with an open Reader (what
multiprocessing does by default on Linux) reads it as the parent does: a
fork waits for the reads under way, and the library starts the child's
decoding threads afresh.
"""

import ctypes
import io
import os
import threading
import weakref

from . import _errors, _members
from ._library import CEntry, CRange, Outcome, lib

# The library's read, called with no lock held: the tests put a stand-in
# here to hold a read under way.
_read_at = lib.honmon_reader_read_at


class Entry:
    """One record of the index. `range` is (begin, end), where a live
    entry's decoded bytes lie in the converted file; None when not live.
    `name` is the stored name as bytes, `filename` the same as a str (bytes
    that are not UTF-8 kept as os.fsdecode keeps them), `file_size` the
    decoded size (0 when not live)."""

    __slots__ = ("number", "name", "filename", "live", "start", "end", "length", "kind", "attributes", "range",
                 "file_size")

    def __init__(self, number, raw, range_):
        self.number = number
        self.name = raw.name  # bytes up to the first NUL
        self.filename = os.fsdecode(self.name)
        self.live = raw.start != 0
        self.start, self.end, self.length = raw.start, raw.end, raw.length
        self.kind = raw.kind
        self.attributes = bytes(raw.attributes)
        self.range = range_
        self.file_size = 0 if range_ is None else range_[1] - range_[0]

    def __repr__(self):
        return f"Entry({self.number}, {self.name!r}, live={self.live}, range={self.range})"


def _path_bytes(path):
    return os.fsencode(path)


class Stop:
    """A flag that stops a conversion from any thread: request() it."""

    def __init__(self):
        self._flag = lib.honmon_stop_create()
        if not self._flag:
            raise _errors.OutOfMemory("out_of_memory")

    def request(self):
        lib.honmon_stop_request(self._flag)

    def __del__(self):
        flag, self._flag = getattr(self, "_flag", None), None
        if flag:
            lib.honmon_stop_destroy(flag)


def options(*, workers=0, output_limit=None, stop=None, cache_bytes=None):
    made = lib.honmon_default_options()
    made.workers = workers
    if output_limit is not None:
        made.output_limit = output_limit
    if stop is not None:
        made.stop = stop._flag
    if cache_bytes is not None:
        made.cache_bytes = cache_bytes
    return made


class _Uses:
    """The reads under way in one reader: close() and a fork wait for them
    to end."""

    def __init__(self):
        self.guard = threading.Condition(threading.Lock())
        self.under_way = 0
        self.forking = False

    def begin(self, reader):
        with self.guard:
            while self.forking:
                self.guard.wait()
            if reader._handle is None:
                raise ValueError("the reader is closed")
            self.under_way += 1
            return reader._handle

    def end(self):
        with self.guard:
            self.under_way -= 1
            if self.under_way == 0:
                self.guard.notify_all()

    def wait_for_none(self):
        """With the guard held."""
        while self.under_way:
            self.guard.wait()

    def hold_for_fork(self):
        """Takes the guard for the fork, once no read is under way: no other
        thread then holds it, or anything of the library's, as the process
        forks."""
        self.guard.acquire()
        self.forking = True
        self.wait_for_none()

    def release_after_fork(self):
        self.forking = False
        self.guard.notify_all()
        self.guard.release()


_open_readers = weakref.WeakSet()


def _before_fork():
    for reader in list(_open_readers):
        reader._uses.hold_for_fork()


def _after_fork():
    for reader in list(_open_readers):
        if reader._uses.forking:
            reader._uses.release_after_fork()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(before=_before_fork, after_in_parent=_after_fork, after_in_child=_after_fork)


class Reader(_members.Members):
    """A set opened to be read in place (see honmon.open). Its live entries
    are its members, as a zipfile's: namelist(), infolist(), getinfo(),
    open(), extract(), extractall(), iteration, len() and `in`."""

    def __init__(self, index, **how):
        self._handle = None
        self._uses = _Uses()
        handle = ctypes.c_void_p()
        outcome = Outcome()
        chosen = options(**how)
        status = lib.honmon_reader_open(_path_bytes(index), ctypes.byref(chosen), ctypes.byref(handle),
                                        ctypes.byref(outcome))
        _errors.raise_for(status, outcome)
        self._handle = handle
        self.index = index
        self.size = lib.honmon_reader_size(handle)
        self.entries = self._read_entries()
        _open_readers.add(self)

    def _read_entries(self):
        ranges = {}
        for live in range(lib.honmon_reader_live_count(self._handle)):
            found = CRange()
            lib.honmon_reader_live_range(self._handle, live, ctypes.byref(found))
            ranges[found.entry] = (found.begin, found.end)
        entries = []
        for number in range(lib.honmon_reader_entry_count(self._handle)):
            raw = CEntry()
            lib.honmon_reader_entry(self._handle, number, ctypes.byref(raw))
            entries.append(Entry(number, raw, ranges.get(number)))
        return entries

    @property
    def closed(self):
        return self._handle is None

    def _open_handle(self):
        if self._handle is None:
            raise ValueError("the reader is closed")
        return self._handle

    def read_into(self, offset, buffer):
        """Reads the converted file's bytes at `offset` into the writable
        `buffer`; returns how many: fewer only at the end of the file."""
        view = memoryview(buffer).cast("B")
        if view.nbytes == 0:
            self._open_handle()
            return 0
        target = (ctypes.c_char * view.nbytes).from_buffer(view)
        got = ctypes.c_size_t()
        outcome = Outcome()
        handle = self._uses.begin(self)
        try:
            status = _read_at(handle, offset, target, view.nbytes, ctypes.byref(got), ctypes.byref(outcome))
        finally:
            self._uses.end()
        _errors.raise_for(status, outcome)
        return got.value

    def read(self, offset, n):
        """Up to `n` bytes of the converted file from `offset`, as bytes."""
        if offset < 0 or n < 0:
            raise ValueError("offset and n must not be negative")
        buffer = bytearray(min(n, max(0, self.size - offset)))
        got = self.read_into(offset, buffer)
        return bytes(buffer[:got])

    def open_file(self):
        """The whole converted file, directory page included, as a raw file."""
        self._open_handle()
        return RangeFile(self, 0, self.size)

    def open_entry(self, number):
        """Live entry `number`'s decoded bytes as a raw file (unbuffered:
        open() gives a buffered one). IndexError for a number that is not
        an entry's (a negative one included), ValueError for an entry that
        is not live."""
        self._open_handle()
        if isinstance(number, bool) or not isinstance(number, int):
            raise TypeError(f"an entry's number is an int, not {type(number).__name__}")
        if not 0 <= number < len(self.entries):
            raise IndexError(f"no entry {number}: the index has {len(self.entries)}")
        entry = self.entries[number]
        if entry.range is None:
            raise ValueError(f"entry {number} is not live: it has no data")
        return RangeFile(self, *entry.range)

    def close(self):
        """Closes the reader once the reads under way in other threads have
        ended; later reads raise ValueError. Closing twice is harmless."""
        uses = getattr(self, "_uses", None)
        if uses is None:
            return
        with uses.guard:
            handle, self._handle = self._handle, None
            uses.wait_for_none()
        if handle:
            _open_readers.discard(self)
            lib.honmon_reader_close(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()


class RangeFile(io.RawIOBase):
    """Bytes [begin, end) of a reader's converted file: readable and
    seekable, read as they are asked for. A read at or past the end gives
    b""."""

    def __init__(self, reader, begin, end):
        super().__init__()
        self._reader = reader
        self._begin = begin
        self._size = end - begin
        self._position = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        view = memoryview(buffer).cast("B")
        n = min(view.nbytes, max(0, self._size - self._position))
        if n == 0:
            return 0
        got = self._reader.read_into(self._begin + self._position, view[:n])
        self._position += got
        return got

    def seek(self, offset, whence=io.SEEK_SET):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        bases = {io.SEEK_SET: 0, io.SEEK_CUR: self._position, io.SEEK_END: self._size}
        if whence not in bases:
            raise ValueError(f"invalid whence: {whence}")
        position = bases[whence] + offset
        if position < 0:
            raise OSError(22, "negative seek position")
        self._position = position
        return position

    def tell(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._position
