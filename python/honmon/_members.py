"""A reader's live entries as a zipfile's members: found by number or by
stored name as honmon extract finds them, opened as buffered files, and
taken out into files named as honmon extract --all names them."""

import ctypes
import io
import os

from . import _errors
from ._library import lib

_COPY_BYTES = 1 << 20
# HONMON_ENTRY_FILE_NAME_SIZE: any stored name's file name fits.
_FILE_NAME_SIZE = 128


def entry_file_name(number, name):
    """The file name honmon extract --all gives entry `number` with the
    stored name `name` (bytes): "NNN-NAME", every byte that cannot stand in
    a file name on Linux or Windows escaped. Bytes: one name, never a path."""
    buffer = ctypes.create_string_buffer(_FILE_NAME_SIZE)
    length = lib.honmon_entry_file_name(number, name, buffer, _FILE_NAME_SIZE)
    if length == 0 or length >= _FILE_NAME_SIZE:
        raise _errors.OutOfMemory("out_of_memory")
    return buffer.raw[:length]


def _all_digits(text):
    return 0 < len(text) <= 9 and text.isdigit() and text.isascii()


class Members:
    """What Reader adds for its live entries; `entries` is every entry."""

    def _live(self):
        return [entry for entry in self.entries if entry.live]

    def _entry(self, wanted):
        """The live entry that `wanted` names: an Entry of this reader, a
        number, or a stored name (str or bytes) in any ASCII letter case, a
        name of digits alone first taken as a number; KeyError when it names
        none, one that is not live, or several live entries."""
        if isinstance(wanted, bool):
            raise TypeError("an entry is named by a number, a name or an Entry, not a bool")
        if isinstance(wanted, int):
            return self._numbered(wanted)
        if hasattr(wanted, "number") and hasattr(wanted, "range"):
            return self._numbered(wanted.number)
        name = os.fsencode(wanted)
        if _all_digits(name) and int(name) < len(self.entries):
            return self._numbered(int(name))
        matches = [entry for entry in self.entries if entry.name.lower() == name.lower()]
        live = [entry for entry in matches if entry.live]
        if len(live) == 1:
            return live[0]
        if len(live) > 1:
            numbers = ", ".join(str(entry.number) for entry in live)
            raise KeyError(f"the name {os.fsdecode(name)} is ambiguous: entries {numbers}; give a number")
        if matches:
            raise KeyError(_not_live(matches[0]))
        if _all_digits(name):
            raise KeyError(f"no entry {int(name)}: the index has {len(self.entries)}")
        raise KeyError(f"no entry named {os.fsdecode(name)}")

    def _numbered(self, number):
        if not 0 <= number < len(self.entries):
            raise KeyError(f"no entry {number}: the index has {len(self.entries)}")
        entry = self.entries[number]
        if not entry.live:
            raise KeyError(_not_live(entry))
        return entry

    def namelist(self):
        """The stored names of the live entries, in index order, as str."""
        return [entry.filename for entry in self._live()]

    def infolist(self):
        """The live entries, in index order."""
        return self._live()

    def getinfo(self, name):
        """The live entry `name` names (see open)."""
        return self._entry(name)

    def __iter__(self):
        return iter(self._live())

    def __len__(self):
        return len(self._live())

    def __contains__(self, name):
        try:
            self._entry(name)
        except (KeyError, TypeError):
            return False
        return True

    def open(self, name_or_number, mode="r", *, buffer_size=io.DEFAULT_BUFFER_SIZE):
        """A live entry's decoded bytes as a buffered binary file (an
        io.BufferedReader). The entry is named by its number, its stored
        name in any ASCII letter case (a name of digits alone is taken as a
        number first, as honmon extract takes it) or its Entry; KeyError
        when that names none."""
        if mode not in ("r", "rb"):
            raise ValueError(f"a set opens for reading only, not {mode!r}")
        entry = self._entry(name_or_number)
        return io.BufferedReader(self.open_entry(entry.number), buffer_size)

    def extract(self, member, path=None):
        """Writes a live entry's decoded bytes into the folder `path` (the
        current one by default, made when missing) under the name honmon
        extract --all gives it, "NNN-NAME", and returns that file's path.
        The name is always one file in `path`. An existing file of that name
        is replaced, never written through (a link is removed, not
        followed); one that is a file of the set is refused (OutputError),
        and so is a name that would be found in place of the set's data
        file. A file left half written by a failed read is removed."""
        entry = self._entry(member)
        with _Folder(self, path) as folder:
            return folder.write(entry)

    def extractall(self, path=None, members=None):
        """extract() for every live entry (or each of `members`), in index
        order; returns the paths written. The first failure ends it."""
        chosen = self._live() if members is None else [self._entry(member) for member in members]
        with _Folder(self, path) as folder:
            return [folder.write(entry) for entry in chosen]


def _not_live(entry):
    return f"entry {entry.number} ({entry.filename}) is not live: it has no data"


def _stat_or_none(path):
    try:
        return os.stat(path)
    except OSError:
        return None


def _same_file(a, b):
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


class _Folder:
    """The folder entries go into, opened once: every file is made relative
    to it, so that it stays the same folder however its path changes."""

    def __init__(self, reader, path):
        self._reader = reader
        self.path = os.getcwd() if path is None else path
        self._handle = None

    def __enter__(self):
        os.makedirs(self.path, exist_ok=True)
        if os.open in os.supports_dir_fd:
            self._handle = os.open(self.path, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0))
        self._inputs = self._set_files()
        return self

    def __exit__(self, *exception):
        if self._handle is not None:
            os.close(self._handle)

    def _where(self, name):
        """A name for os calls: relative to the folder's handle, or joined."""
        if self._handle is not None:
            return {"path": name, "dir_fd": self._handle}
        return {"path": os.path.join(os.fsencode(self.path), name)}

    def _stat(self, name):
        try:
            if self._handle is not None:
                return os.stat(name, dir_fd=self._handle, follow_symlinks=False)
            return os.stat(os.path.join(os.fsencode(self.path), name), follow_symlinks=False)
        except FileNotFoundError:
            return None

    def _set_files(self):
        """The index file and the files of its folder that a live entry's
        name finds (any ASCII case), and whether that folder is this one."""
        index = os.fsencode(self._reader.index)
        index_folder = os.path.dirname(index) or b"."
        stored = {entry.name.lower() for entry in self._reader.entries if entry.live}
        here = os.fstat(self._handle) if self._handle is not None else os.stat(self.path)
        folder = _stat_or_none(index_folder)
        self._is_set_folder = folder is not None and _same_file(folder, here)
        self._stored = stored | {os.path.basename(index).lower()}
        inputs = [_stat_or_none(index)]
        try:
            with os.scandir(index_folder) as names:
                inputs += [_stat_or_none(found.path) for found in names if found.name.lower() in stored]
        except OSError:
            pass  # a folder gone or unreadable since the set opened holds no file to keep
        return [known for known in inputs if known is not None]

    def _refuse(self, name):
        raise _errors.OutputError("would_overwrite_input", os.fsdecode(os.path.join(os.fsencode(self.path), name)))

    def write(self, entry):
        name = entry_file_name(entry.number, entry.name)
        if self._is_set_folder and name.lower() in self._stored:
            self._refuse(name)  # it would be found in place of a file of the set
        existing = self._stat(name)
        if existing is not None:
            if any(_same_file(existing, known) for known in self._inputs):
                self._refuse(name)
            os.unlink(**self._where(name))
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_BINARY", 0)
        made = os.open(**self._where(name), flags=flags, mode=0o666)
        try:
            with os.fdopen(made, "wb", closefd=True) as out, self._reader.open_entry(entry.number) as data:
                while chunk := data.read(_COPY_BYTES):
                    out.write(chunk)
        except BaseException:
            os.unlink(**self._where(name))
            raise
        if isinstance(self.path, bytes):
            return os.path.join(self.path, name)
        return os.path.join(os.fspath(self.path), os.fsdecode(name))
