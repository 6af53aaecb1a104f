"""One exception class for each family of the library's statuses."""

import errno as _errno
import os

from . import _library


class Error(OSError):
    """A failed call: `status` is the library's name for what happened
    ("data_file_not_found"), `subject` what it concerns (a path or a stored
    name, or None), `reason` the system's reason where it gave one.

    An OSError: `errno` is the system's error number where the reason is
    one the system gives for it (else None), `strerror` the reason (or the
    status) and `filename` the subject. A failure the system names with one
    of Python's own OSError classes is also of that class: a missing index
    file is a FileNotFoundError, an unreadable one a PermissionError."""

    def __init__(self, status, subject=None, reason=None, errno=None):
        super().__init__(errno, reason if reason is not None else status)
        self.filename = subject
        self.status = status
        self.subject = subject
        self.reason = reason

    def __str__(self):
        return ": ".join(part for part in (self.status, self.subject, self.reason) if part is not None)

    def __reduce__(self):
        # Made again through the same choice of class in another process
        # (multiprocessing sends a worker's exception back pickled).
        return _made, (self.status, self.subject, self.reason, self.errno)


class IndexFileError(Error):
    """The index file is missing, unreadable, not an index file, or cut short."""


class DataFileError(Error):
    """A live entry's data file is not found, not a data file, or cut short."""


class OutputError(Error):
    """The output cannot be made or written, is locked, or would overwrite an input."""


class Stopped(Error):
    """The stop flag was requested."""


class OutputLimitReached(Error):
    """The output would grow past the limit given."""


class OutOfMemory(Error, MemoryError):
    """Memory ran out inside the library."""


class InvalidArgument(Error, ValueError):
    """A required argument was missing."""


_FAMILIES = {
    "stopped": Stopped,
    "index_not_opened": IndexFileError,
    "not_index_file": IndexFileError,
    "index_cut_short": IndexFileError,
    "output_not_created": OutputError,
    "output_in_use": OutputError,
    "would_overwrite_input": OutputError,
    "output_is_standard_output": OutputError,
    "data_file_not_found": DataFileError,
    "not_data_file": DataFileError,
    "data_file_cut_short": DataFileError,
    "write_failed": OutputError,
    "out_of_memory": OutOfMemory,
    "invalid_argument": InvalidArgument,
    "output_limit_reached": OutputLimitReached,
}

# The system's errors that Python gives a class of its own.
_OS_CLASSES = {
    _errno.ENOENT: FileNotFoundError,
    _errno.EACCES: PermissionError,
    _errno.EPERM: PermissionError,
    _errno.EISDIR: IsADirectoryError,
    _errno.ENOTDIR: NotADirectoryError,
    _errno.EEXIST: FileExistsError,
}
# The reason texts the library gives (the system's own, as os.strerror has them).
_ERRNO_OF_REASON = {os.strerror(number): number for number in sorted(_errno.errorcode, reverse=True)}
_combined = {}


def _class_for(family, number):
    """`family`, or the class that is both it and Python's class for the
    system error `number`."""
    os_class = _OS_CLASSES.get(number)
    if os_class is None:
        return family
    key = (family, os_class)
    if key not in _combined:
        _combined[key] = type(family.__name__, (family, os_class), {"__module__": family.__module__,
                                                                    "__doc__": family.__doc__})
    return _combined[key]


def _made(status, subject, reason, number):
    family = _FAMILIES.get(status, Error)
    return _class_for(family, number)(status, subject, reason, number)


def _text(raw):
    # Paths and stored names are bytes: undecodable ones keep their bytes as
    # surrogates, as os.fsdecode does.
    return None if raw is None else raw.decode("utf-8", "surrogateescape")


def _errno_of(status, reason):
    if reason is not None:
        return _ERRNO_OF_REASON.get(reason)
    # No data file under any case variant of the name: a missing file.
    return _errno.ENOENT if status == "data_file_not_found" else None


def raise_for(status, outcome):
    """Raises the exception of a failed call's status, and frees the outcome."""
    if status == 0:
        _library.lib.honmon_outcome_clear(outcome)
        return
    name = _library.lib.honmon_status_name(status).decode("ascii")
    subject, reason = _text(outcome.subject), _text(outcome.reason)
    _library.lib.honmon_outcome_clear(outcome)
    raise _made(name, subject, reason, _errno_of(name, reason))
