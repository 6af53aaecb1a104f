"""The Python package against the built shared library (HONMON_LIBRARY)."""

import hashlib
import io
import os
import shutil
import subprocess
import threading

import pytest

import honmon

RANGES = {0: (2048, 2738), 1: (2738, 3314), 3: (3314, 3898)}


def test_the_reader_gives_the_size_the_entries_and_their_ranges(sample, expected):
    with honmon.open(sample / "dict.idx") as reader:
        assert reader.size == len(expected)
        assert [e.name for e in reader.entries] == [b"BINDING.DAT", b"STARS.DAT", b"DRAFT.DAT", b"TYPE.DAT"]
        assert [e.live for e in reader.entries] == [True, True, False, True]
        assert {e.number: e.range for e in reader.entries if e.live} == RANGES
        assert reader.entries[2].range is None
        stars = reader.entries[1]
        assert (stars.start, stars.end, stars.length, stars.kind, stars.attributes) == (2738, 3314, 576, 1,
                                                                                       b"\x00\x02\x00\x00")


def test_reads_at_any_offset_are_the_converted_bytes(sample, expected):
    with honmon.open(str(sample / "dict.idx"), workers=1, cache_bytes=0) as reader:
        for offset, n in [(0, 16), (2030, 40), (2730, 16), (3890, 100), (len(expected), 10), (10**9, 5), (0, 0)]:
            assert reader.read(offset, n) == expected[offset:offset + n]
        buffer = bytearray(50)
        assert reader.read_into(2040, buffer) == 50
        assert bytes(buffer) == expected[2040:2090]


def test_files_read_seek_and_feed_the_standard_library(sample, expected):
    with honmon.open(sample / "dict.idx") as reader:
        with reader.open_file() as whole:
            assert whole.readable() and whole.seekable()
            assert hashlib.sha256(whole.read()).digest() == hashlib.sha256(expected).digest()
            assert whole.read() == b""
            assert whole.seek(-8, io.SEEK_END) == len(expected) - 8
            assert whole.read(100) == expected[-8:]
            whole.seek(2040)
            whole.seek(10, io.SEEK_CUR)
            assert whole.tell() == 2050
            assert whole.read(5) == expected[2050:2055]
            with pytest.raises(OSError):
                whole.seek(-1)
        with reader.open_entry(1) as stars:
            copy = io.BytesIO()
            shutil.copyfileobj(stars, copy, 100)
            assert copy.getvalue() == expected[2738:3314]
        buffered = io.BufferedReader(reader.open_entry(3), 64)
        assert buffered.read() == expected[3314:3898]
        with pytest.raises(ValueError):
            reader.open_entry(2)
    with pytest.raises(ValueError):
        reader.read(0, 1)


@pytest.mark.parametrize("damage, family, status, subject", [
    (lambda d: (d / "type.DAT").unlink(), honmon.DataFileError, "data_file_not_found", "TYPE.DAT"),
    (lambda d: (d / "Stars.dat").write_bytes(b"SSEDINFO" + bytes(100)), honmon.DataFileError, "not_data_file", None),
    (lambda d: os.truncate(d / "binding.dat", 100), honmon.DataFileError, "data_file_cut_short", "binding.dat"),
    (lambda d: (d / "dict.idx").write_bytes(b"not an index"), honmon.IndexFileError, "not_index_file", "dict.idx"),
    (lambda d: (d / "dict.idx").unlink(), honmon.IndexFileError, "index_not_opened", "dict.idx"),
])
def test_each_status_family_has_its_exception(sample, damage, family, status, subject):
    damage(sample)
    for attempt in (lambda: honmon.open(sample / "dict.idx"), lambda: honmon.convert(sample / "dict.idx",
                                                                                     sample / "out")):
        with pytest.raises(family) as raised:
            attempt()
        assert isinstance(raised.value, honmon.Error)
        assert raised.value.status == status
        if subject is None:
            assert raised.value.subject is None
        else:
            assert raised.value.subject.endswith(subject)
    if status == "index_not_opened":
        assert raised.value.reason == "No such file or directory"


def test_convert_writes_the_converted_file_and_keeps_the_converters_refusals(sample, expected):
    honmon.convert(sample / "dict.idx", sample / "out.bin")
    assert (sample / "out.bin").read_bytes() == expected
    data_file = (sample / "binding.dat").read_bytes()
    with pytest.raises(honmon.OutputError) as refused:
        honmon.convert(sample / "dict.idx", sample / "binding.dat")
    assert refused.value.status == "would_overwrite_input"
    assert (sample / "binding.dat").read_bytes() == data_file


def test_convert_stops_on_request_and_at_its_limit(sample):
    stop = honmon.Stop()
    stop.request()
    with pytest.raises(honmon.Stopped):
        honmon.convert(sample / "dict.idx", sample / "out.bin", stop=stop)
    with pytest.raises(honmon.OutputLimitReached):
        honmon.convert(sample / "dict.idx", sample / "out.bin", output_limit=3000)
    with pytest.raises(honmon.OutputLimitReached):
        honmon.open(sample / "dict.idx", output_limit=3000)
    # A request from another thread, while nothing runs, stays requested.
    other = honmon.Stop()
    thread = threading.Thread(target=other.request)
    thread.start()
    thread.join()
    with pytest.raises(honmon.Stopped):
        honmon.convert(sample / "dict.idx", sample / "out.bin", stop=other)


def test_the_library_is_the_one_of_this_version():
    assert honmon.version() == honmon.__version__


def test_an_unreadable_data_file_is_an_exception_and_the_other_entries_still_read(sample, expected, fault_fs, tmp_path):
    disc = fault_fs.mount(sample)
    with honmon.open(disc / "dict.idx", workers=1, cache_bytes=0) as reader:
        # Every byte of Stars.dat unreadable from now on, as a scratched disc gives it.
        fault_fs.set_rules(["eio Stars.dat 0 -"])
        with pytest.raises(honmon.DataFileError) as raised:
            reader.read(RANGES[1][0], 10)
        assert raised.value.status == "data_file_cut_short"
        assert raised.value.subject == str(disc / "Stars.dat")
        for number in (0, 3):
            begin, end = RANGES[number]
            assert reader.read(begin, end - begin) == expected[begin:end]
    with pytest.raises(honmon.DataFileError) as raised:
        honmon.convert(disc / "dict.idx", tmp_path / "out")
    assert raised.value.status == "data_file_cut_short"
    assert raised.value.subject == str(disc / "Stars.dat")
    assert (tmp_path / "out").read_bytes() == expected[:RANGES[1][0]]


def test_a_disc_opened_by_a_relative_path_reads_after_the_current_folder_changes(tmp_path, monkeypatch):
    # 255 data files, far more than the reader keeps open: the files it
    # closed are opened again through the set's folder, not by a path that
    # the new current folder would read elsewhere.
    packer = os.environ.get("HONMONPACK")
    if not packer:
        pytest.skip("needs honmonpack (HONMONPACK)")
    (tmp_path / "text").mkdir()
    (tmp_path / "elsewhere").mkdir()
    arguments = [packer, "--block-size", "1024", "--index", str(tmp_path / "disc" / "DICT.IDX")]
    for n in range(1, 256):
        (tmp_path / "text" / str(n)).write_bytes(b"".join(b"entry %d line %d\n" % (n, i) for i in range(50 + n)))
        arguments += ["--file-name", f"data{n:03d}.dat", f"DATA{n:03d}.DAT={tmp_path / 'text' / str(n)}"]
    subprocess.run(arguments, check=True, timeout=60)
    honmon.convert(tmp_path / "disc" / "DICT.IDX", tmp_path / "whole")
    whole = (tmp_path / "whole").read_bytes()
    monkeypatch.chdir(tmp_path)
    with honmon.open("disc/DICT.IDX") as reader:
        monkeypatch.chdir(tmp_path / "elsewhere")
        assert reader.read(0, reader.size) == whole
        for entry in reversed([e for e in reader.entries if e.live]):
            begin, end = entry.range
            assert reader.read(begin, end - begin) == whole[begin:end], entry.number
