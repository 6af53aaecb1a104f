#!/usr/bin/env python3
"""Converts a set through libhonmon's C interface with ctypes (nothing but
the standard library) and prints its entries, the output's size and a
checksum, as examples/embed/set_summary does; then opens the set with the
reader, prints where each live entry lies in the output, and reads 16 bytes
across the border of the first two (or from the start), as
examples/c/set_to_file.c does.

    set_summary.py path/to/libhonmon.so path/to/dict.idx
"""
import ctypes
import sys


class Entry(ctypes.Structure):
    _fields_ = [("start", ctypes.c_uint32), ("end", ctypes.c_uint32), ("length", ctypes.c_uint32),
                ("kind", ctypes.c_uint8), ("attributes", ctypes.c_uint8 * 4), ("name", ctypes.c_char * 32)]


class Outcome(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int), ("subject", ctypes.c_void_p), ("reason", ctypes.c_void_p)]


ENTRY_LISTED = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(Entry))
DATA_FILE_OPENED = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p)
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8), ctypes.c_size_t)


class Range(ctypes.Structure):
    _fields_ = [("entry", ctypes.c_uint32), ("begin", ctypes.c_uint64), ("end", ctypes.c_uint64)]


class Observer(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("entry_listed", ENTRY_LISTED), ("data_file_opened", DATA_FILE_OPENED)]


def load(path):
    lib = ctypes.CDLL(path)
    lib.honmon_version.restype = ctypes.c_char_p
    lib.honmon_version_number.restype = ctypes.c_uint32
    lib.honmon_status_name.restype = ctypes.c_char_p
    lib.honmon_status_name.argtypes = [ctypes.c_int]
    lib.honmon_outcome_clear.argtypes = [ctypes.POINTER(Outcome)]
    lib.honmon_convert_to_callback.argtypes = [ctypes.c_char_p, WRITE, ctypes.c_void_p, ctypes.c_void_p,
                                               ctypes.POINTER(Observer), ctypes.POINTER(Outcome)]
    lib.honmon_reader_open.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                                       ctypes.POINTER(Outcome)]
    lib.honmon_reader_size.argtypes = [ctypes.c_void_p]
    lib.honmon_reader_size.restype = ctypes.c_uint64
    lib.honmon_reader_live_range.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Range)]
    lib.honmon_reader_read_at.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_size_t,
                                          ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(Outcome)]
    lib.honmon_reader_close.argtypes = [ctypes.c_void_p]
    return lib


def read_in_place(lib, index_path, converted_size):
    """Where the live entries lie, and 16 bytes read in place."""
    reader = ctypes.c_void_p()
    outcome = Outcome()
    if lib.honmon_reader_open(index_path.encode(), None, ctypes.byref(reader), ctypes.byref(outcome)) != 0:
        print(f"reader: {describe(lib, outcome)}", file=sys.stderr)
        return 1
    try:
        if lib.honmon_reader_size(reader) != converted_size:
            print("the reader's size differs from the conversion's", file=sys.stderr)
            return 1
        offset = 0
        number = 0
        found = Range()
        while lib.honmon_reader_live_range(reader, number, ctypes.byref(found)):
            print(f"range of entry {found.entry}: {found.begin} to {found.end}")
            if number == 1:
                offset = max(found.begin - 8, 0)
            number += 1
        buffer = (ctypes.c_uint8 * 16)()
        got = ctypes.c_size_t()
        if lib.honmon_reader_read_at(reader, offset, buffer, 16, ctypes.byref(got), ctypes.byref(outcome)) != 0:
            print(f"read: {describe(lib, outcome)}", file=sys.stderr)
            return 1
        print(f"bytes at {offset}:" + "".join(f" {byte:02x}" for byte in buffer[:got.value]))
        return 0
    finally:
        lib.honmon_reader_close(reader)


def describe(lib, outcome):
    words = [lib.honmon_status_name(outcome.status).decode()]
    words += [ctypes.string_at(text).decode(errors="replace") for text in (outcome.subject, outcome.reason) if text]
    lib.honmon_outcome_clear(ctypes.byref(outcome))
    return ": ".join(words)


def main(argv):
    if len(argv) != 3:
        print(f"usage: {argv[0]} LIBRARY INDEX", file=sys.stderr)
        return 2
    lib = load(argv[1])
    print(f"libhonmon {lib.honmon_version().decode()}")

    def entry_listed(_context, number, entry):
        e = entry.contents
        live = "live" if e.start != 0 else "    "
        print(f"entry {number:3}  {e.name.decode(errors='replace'):<31} {live}  start {e.start}  length {e.length}")
        return 1

    # Calls never overlap, so the tally needs no lock.
    tally = {"bytes": 0, "checksum": 0xcbf29ce484222325}

    def write(_context, data, size):
        chunk = ctypes.string_at(data, size)
        checksum = tally["checksum"]
        for byte in chunk:
            checksum = ((checksum ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
        tally["checksum"] = checksum
        tally["bytes"] += size
        return 1

    def data_file_opened(_context, path):
        print(f"data file {path.decode(errors='replace')}")
        return 1

    observer = Observer(None, ENTRY_LISTED(entry_listed), DATA_FILE_OPENED(data_file_opened))
    outcome = Outcome()
    write_callback = WRITE(write)
    status = lib.honmon_convert_to_callback(argv[2].encode(), write_callback, None, None, ctypes.byref(observer),
                                            ctypes.byref(outcome))
    if status != 0:
        print(f"{argv[2]}: {describe(lib, outcome)}", file=sys.stderr)
        return 1
    print(f"output {tally['bytes']} bytes, checksum {tally['checksum']:016x}")
    return read_in_place(lib, argv[2], tally["bytes"])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
