"""A set read in place, and its bytes as files."""

import ctypes
import io
import os

from . import _errors
from ._library import CEntry, CRange, Outcome, lib


class Entry:
    """One record of the index. `range` is (begin, end), where a live
    entry's decoded bytes lie in the converted file; None when not live."""

    __slots__ = ("number", "name", "live", "start", "end", "length", "kind", "attributes", "range")

    def __init__(self, number, raw, range_):
        self.number = number
        self.name = raw.name  # bytes up to the first NUL
        self.live = raw.start != 0
        self.start, self.end, self.length = raw.start, raw.end, raw.length
        self.kind = raw.kind
        self.attributes = bytes(raw.attributes)
        self.range = range_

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


class Reader:
    """A set opened to be read in place (see honmon.open)."""

    def __init__(self, index, **how):
        handle = ctypes.c_void_p()
        outcome = Outcome()
        chosen = options(**how)
        status = lib.honmon_reader_open(_path_bytes(index), ctypes.byref(chosen), ctypes.byref(handle),
                                        ctypes.byref(outcome))
        _errors.raise_for(status, outcome)
        self._handle = handle
        self.size = lib.honmon_reader_size(handle)
        self.entries = self._read_entries()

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

    def _open_handle(self):
        if self._handle is None:
            raise ValueError("the reader is closed")
        return self._handle

    def read_into(self, offset, buffer):
        """Reads the converted file's bytes at `offset` into the writable
        `buffer`; returns how many: fewer only at the end of the file."""
        handle = self._open_handle()
        view = memoryview(buffer).cast("B")
        if view.nbytes == 0:
            return 0
        target = (ctypes.c_char * view.nbytes).from_buffer(view)
        got = ctypes.c_size_t()
        outcome = Outcome()
        status = lib.honmon_reader_read_at(handle, offset, target, view.nbytes, ctypes.byref(got),
                                           ctypes.byref(outcome))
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
        """Live entry `number`'s decoded bytes as a raw file."""
        self._open_handle()
        entry = self.entries[number]
        if entry.range is None:
            raise ValueError(f"entry {number} is not live: it has no data")
        return RangeFile(self, *entry.range)

    def close(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            lib.honmon_reader_close(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()


class RangeFile(io.RawIOBase):
    """Bytes [begin, end) of a reader's converted file: readable and
    seekable, read as they are asked for."""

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
