"""One exception class for each family of the library's statuses."""

from . import _library


class Error(Exception):
    """A failed call: `status` is the library's name for what happened
    ("data_file_not_found"), `subject` what it concerns (a path or a stored
    name, or None), `reason` the system's reason where it gave one."""

    def __init__(self, status, subject=None, reason=None):
        self.status = status
        self.subject = subject
        self.reason = reason
        text = status
        if subject is not None:
            text += ": " + subject
        if reason is not None:
            text += ": " + reason
        super().__init__(text)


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


def _text(raw):
    # Paths and stored names are bytes: undecodable ones keep their bytes as
    # surrogates, as os.fsdecode does.
    return None if raw is None else raw.decode("utf-8", "surrogateescape")


def raise_for(status, outcome):
    """Raises the exception of a failed call's status, and frees the outcome."""
    if status == 0:
        _library.lib.honmon_outcome_clear(outcome)
        return
    name = _library.lib.honmon_status_name(status).decode("ascii")
    subject, reason = _text(outcome.subject), _text(outcome.reason)
    _library.lib.honmon_outcome_clear(outcome)
    raise _FAMILIES.get(name, Error)(name, subject, reason)
