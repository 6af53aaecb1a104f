"""The C interface of libhonmon through ctypes: its structs and calls."""

import ctypes
import os
import sys


class Outcome(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int), ("subject", ctypes.c_char_p), ("reason", ctypes.c_char_p)]


class Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("workers", ctypes.c_uint32), ("output_limit", ctypes.c_uint64),
                ("stop", ctypes.c_void_p), ("cache_bytes", ctypes.c_size_t)]


class CEntry(ctypes.Structure):
    _fields_ = [("start", ctypes.c_uint32), ("end", ctypes.c_uint32), ("length", ctypes.c_uint32),
                ("kind", ctypes.c_uint8), ("attributes", ctypes.c_uint8 * 4), ("name", ctypes.c_char * 32)]


class CRange(ctypes.Structure):
    _fields_ = [("entry", ctypes.c_uint32), ("begin", ctypes.c_uint64), ("end", ctypes.c_uint64)]


def _library_names():
    """Where the library may be: HONMON_LIBRARY, else the installed one."""
    given = os.environ.get("HONMON_LIBRARY")
    if given:
        return [given]
    if sys.platform == "win32":
        return ["libhonmon.dll"]
    if sys.platform == "darwin":
        return ["libhonmon.1.dylib"]
    return ["libhonmon.so.1"]


def _load():
    failures = []
    for name in _library_names():
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            failures.append(f"{name}: {error}")
    raise ImportError("honmon: libhonmon cannot be loaded (set HONMON_LIBRARY to its path): " + "; ".join(failures))


def _declare(lib):
    c = ctypes
    outcome_p = c.POINTER(Outcome)
    calls = {
        "honmon_status_name": (c.c_char_p, [c.c_int]),
        "honmon_version": (c.c_char_p, []),
        "honmon_outcome_clear": (None, [outcome_p]),
        "honmon_default_options": (Options, []),
        "honmon_stop_create": (c.c_void_p, []),
        "honmon_stop_request": (None, [c.c_void_p]),
        "honmon_stop_destroy": (None, [c.c_void_p]),
        "honmon_convert_to_path": (c.c_int, [c.c_char_p, c.c_char_p, c.POINTER(Options), c.c_void_p, outcome_p]),
        "honmon_reader_open": (c.c_int, [c.c_char_p, c.POINTER(Options), c.POINTER(c.c_void_p), outcome_p]),
        "honmon_reader_size": (c.c_uint64, [c.c_void_p]),
        "honmon_reader_entry_count": (c.c_size_t, [c.c_void_p]),
        "honmon_reader_entry": (c.c_int, [c.c_void_p, c.c_size_t, c.POINTER(CEntry)]),
        "honmon_reader_live_count": (c.c_size_t, [c.c_void_p]),
        "honmon_reader_live_range": (c.c_int, [c.c_void_p, c.c_size_t, c.POINTER(CRange)]),
        "honmon_reader_read_at": (c.c_int, [c.c_void_p, c.c_uint64, c.c_void_p, c.c_size_t,
                                            c.POINTER(c.c_size_t), outcome_p]),
        "honmon_reader_close": (None, [c.c_void_p]),
        "honmon_entry_file_name": (c.c_size_t, [c.c_uint32, c.c_char_p, c.c_char_p, c.c_size_t]),
    }
    for name, (result, arguments) in calls.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


lib = _declare(_load())
