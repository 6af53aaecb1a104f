"""libhonmon for Python: read a set of compressed dictionary files (an index
file, magic "SSEDINFO", and its data files, magic "SSEDDATA") in place, or
convert it into the one file it stands for.

    with honmon.open("disc/dict.idx") as reader:
        print(reader.namelist())
        with reader.open("stars.dat") as stars:
            for line in stars:
                ...
        reader.extractall("entries")
    honmon.convert("disc/dict.idx", "dictionary.bin")

A Reader may be read from several threads at once; close() waits for the
reads under way. A process forked with a Reader open (multiprocessing on
Linux) reads it in the child as the parent does.

The library is libhonmon.so.1 (libhonmon.dll on Windows) as the system
finds it, or the file that HONMON_LIBRARY names.
"""

import ctypes
import os

from . import _errors
from ._errors import (DataFileError, Error, IndexFileError, InvalidArgument, OutOfMemory, OutputError,
                      OutputLimitReached, Stopped)
from ._library import Outcome, lib
from ._members import entry_file_name
from ._reader import Entry, RangeFile, Reader, Stop, options

__version__ = "1.1.0"
__all__ = ["open", "convert", "version", "entry_file_name", "Reader", "Entry", "RangeFile", "Stop", "Error", "IndexFileError",
           "DataFileError", "OutputError", "Stopped", "OutputLimitReached", "OutOfMemory", "InvalidArgument"]


def version():
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return lib.honmon_version().decode("ascii")


def open(index, *, workers=0, cache_bytes=None, output_limit=None):  # noqa: A001 (as io.open)
    """Opens the set of the index file at `index` to be read in place: a
    Reader, which closes at the end of a with block. A set that a conversion
    could not convert whole does not open: the exception is the one the
    conversion would raise."""
    return Reader(index, workers=workers, cache_bytes=cache_bytes, output_limit=output_limit)


def convert(index, output, *, stop=None, output_limit=None):
    """Converts the set of `index` into the file `output`, as honmonconv
    does: refused when the output is, or would shadow, an input file, and
    locked against other conversions. `stop` is a honmon.Stop; an output
    past `output_limit` bytes raises OutputLimitReached."""
    chosen = options(stop=stop, output_limit=output_limit)
    outcome = Outcome()
    status = lib.honmon_convert_to_path(os.fsencode(index), os.fsencode(output), ctypes.byref(chosen), None,
                                        ctypes.byref(outcome))
    _errors.raise_for(status, outcome)
