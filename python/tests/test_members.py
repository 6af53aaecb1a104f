"""A reader's live entries as a zipfile's members."""

import errno
import io
import os
import pickle
import stat

import pytest

import honmon

# number, stored name, decoded size, place in the converted file
LIVE = [(0, "BINDING.DAT", 690, (2048, 2738)), (1, "STARS.DAT", 576, (2738, 3314)), (3, "TYPE.DAT", 584, (3314, 3898))]
FILES = {"000-BINDING.DAT": (2048, 2738), "001-STARS.DAT": (2738, 3314), "003-TYPE.DAT": (3314, 3898)}


def test_the_live_entries_are_the_members(sample):
    with honmon.open(sample / "dict.idx") as reader:
        assert reader.namelist() == [name for _, name, _, _ in LIVE]
        assert len(reader) == 3
        assert [(e.number, e.filename, e.file_size, e.range) for e in reader] == LIVE
        assert list(reader) == reader.infolist()
        for number, name, size, place in LIVE:
            info = reader.getinfo(name.lower())
            assert (info.number, info.name, info.file_size, info.range) == (number, name.encode(), size, place)
        assert "stars.dat" in reader and b"Stars.Dat" in reader and 3 in reader
        assert "DRAFT.DAT" not in reader and 2 not in reader and "nothing" not in reader and -1 not in reader


def test_ambiguous_names_raise_and_numbers_still_open(sample, expected):
    index = (sample / "dict.idx").read_bytes()
    (sample / "dict.idx").write_bytes(index.replace(b"TYPE.DAT\0", b"STARS.DAT"))  # entry 3 named as entry 1
    with honmon.open(sample / "dict.idx") as reader:
        with pytest.raises(KeyError, match="ambiguous: entries 1, 3; give a number"):
            reader.open("stars.dat")
        assert reader.open(3).read() == reader.open(1).read() == expected[2738:3314]


@pytest.mark.parametrize("wanted, number", [
    ("STARS.DAT", 1), ("stars.dat", 1), (b"sTaRs.DaT", 1), ("1", 1), ("0001", 1), (3, 3), ("binding.dat", 0),
])
def test_a_member_is_named_by_number_or_by_name_in_any_ascii_case(sample, expected, wanted, number):
    with honmon.open(sample / "dict.idx") as reader:
        with reader.open(wanted) as data:
            assert isinstance(data, io.BufferedReader)
            begin, end = reader.entries[number].range
            assert data.read() == expected[begin:end]
        assert reader.getinfo(wanted).number == number
        assert reader.getinfo(reader.entries[number]).number == number


@pytest.mark.parametrize("wanted, error, says", [
    ("draft.dat", KeyError, "entry 2 (DRAFT.DAT) is not live"),
    (2, KeyError, "entry 2 (DRAFT.DAT) is not live"),
    (-1, KeyError, "no entry -1: the index has 4"),
    (4, KeyError, "no entry 4: the index has 4"),
    ("9", KeyError, "no entry 9: the index has 4"),
    ("stars", KeyError, "no entry named stars"),
    ("stárs.dat", KeyError, "no entry named stárs.dat"),  # ASCII case only
    (True, TypeError, "bool"),
])
def test_a_name_of_no_live_entry_raises_and_opens_nothing(sample, wanted, error, says):
    with honmon.open(sample / "dict.idx") as reader:
        with pytest.raises(error, match=says.replace("(", r"\(").replace(")", r"\)")):
            reader.open(wanted)
        with pytest.raises(error):
            reader.getinfo(wanted)


@pytest.mark.parametrize("number, error", [(-1, IndexError), (4, IndexError), (2, ValueError), ("1", TypeError)])
def test_open_entry_takes_only_a_live_entrys_number(sample, number, error):
    with honmon.open(sample / "dict.idx") as reader:
        with pytest.raises(error):
            reader.open_entry(number)


@pytest.mark.parametrize("opening", [lambda r: r.open_entry(0), lambda r: r.open(0), lambda r: r.open_file()])
@pytest.mark.parametrize("position", [690, 691, 1000, 5000, 10**9])
def test_a_read_past_the_end_gives_nothing(sample, opening, position):
    with honmon.open(sample / "dict.idx") as reader:
        with opening(reader) as data:
            end = data.seek(0, io.SEEK_END)
            data.seek(position if end == 690 else end + position - 690)
            assert data.read(2000) == b""
            assert data.read() == b""


def test_lines_come_from_the_buffered_file(sample, expected):
    with honmon.open(sample / "dict.idx") as reader:
        with reader.open("binding.dat") as data:
            assert list(data) == io.BytesIO(expected[2048:2738]).readlines()


def test_extractall_writes_the_files_that_extract_all_writes(sample, expected, tmp_path):
    with honmon.open(sample / "dict.idx") as reader:
        written = reader.extractall(tmp_path / "out")
        assert written == [str(tmp_path / "out" / name) for name in FILES]
        assert sorted(os.listdir(tmp_path / "out")) == sorted(FILES)
        for name, (begin, end) in FILES.items():
            assert (tmp_path / "out" / name).read_bytes() == expected[begin:end]
        assert reader.extract("Stars.Dat", str(tmp_path / "one")) == str(tmp_path / "one" / "001-STARS.DAT")
        os.chdir(tmp_path / "one")
        assert reader.extract(3) == os.path.join(os.getcwd(), "003-TYPE.DAT")
        assert sorted(os.listdir(tmp_path / "one")) == ["001-STARS.DAT", "003-TYPE.DAT"]


def test_a_name_is_always_one_file_in_the_folder(sample, tmp_path):
    index = (sample / "dict.idx").read_bytes()
    (sample / "..%2F.DAT").write_bytes((sample / "Stars.dat").read_bytes())
    (sample / "dict.idx").write_bytes(index.replace(b"STARS.DAT", b"../x/.DAT"))
    with pytest.raises(honmon.DataFileError):  # no data file can have that name
        honmon.open(sample / "dict.idx")
    assert honmon.entry_file_name(1, b"../x/.DAT") == b"001-..%2Fx%2F.DAT"
    assert honmon.entry_file_name(7, b"a\\b:c") == b"007-a%5Cb%3Ac"


def test_an_existing_file_is_replaced_and_a_link_never_followed(sample, expected, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    victim = tmp_path / "victim.txt"
    victim.write_bytes(b"precious")
    (out / "000-BINDING.DAT").symlink_to(victim)
    (out / "001-STARS.DAT").symlink_to(tmp_path / "new")  # dangling
    (out / "003-TYPE.DAT").write_bytes(b"old bytes, longer than nothing" * 100)
    with honmon.open(sample / "dict.idx") as reader:
        reader.extractall(out)
    assert victim.read_bytes() == b"precious"
    assert not (tmp_path / "new").exists()
    for name, (begin, end) in FILES.items():
        assert stat.S_ISREG(os.lstat(out / name).st_mode)
        assert (out / name).read_bytes() == expected[begin:end]


def test_a_file_of_the_set_is_never_replaced(sample, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    os.link(sample / "binding.dat", out / "000-BINDING.DAT")
    data_file = (sample / "binding.dat").read_bytes()
    with honmon.open(sample / "dict.idx") as reader:
        with pytest.raises(honmon.OutputError) as refused:
            reader.extract(0, out)
    assert refused.value.status == "would_overwrite_input"
    assert (sample / "binding.dat").read_bytes() == data_file


def test_a_name_that_would_shadow_a_data_file_is_refused(sample):
    index = (sample / "dict.idx").read_bytes()
    os.rename(sample / "Stars.dat", sample / "003-type.dat")
    # Entry 1 is now found as 003-TYPE.DAT: taking out entry 3 into the set's
    # folder would make that very name.
    (sample / "dict.idx").write_bytes(index.replace(b"STARS.DAT\0\0\0", b"003-TYPE.DAT"))
    with honmon.open(sample / "dict.idx") as reader:
        data_file = (sample / "003-type.dat").read_bytes()
        with pytest.raises(honmon.OutputError):
            reader.extract(3, sample)
        assert (sample / "003-type.dat").read_bytes() == data_file
        assert reader.extract(0, sample) == str(sample / "000-BINDING.DAT")


def test_an_entry_that_fails_to_read_leaves_no_file(sample, tmp_path):
    with honmon.open(sample / "dict.idx", cache_bytes=0) as reader:
        os.truncate(sample / "binding.dat", 100)
        with pytest.raises(honmon.DataFileError):
            reader.extract(0, tmp_path / "out")
        assert os.listdir(tmp_path / "out") == []
        assert reader.extract(1, tmp_path / "out") == str(tmp_path / "out" / "001-STARS.DAT")


@pytest.mark.parametrize("name, os_class, number", [
    ("missing.idx", FileNotFoundError, errno.ENOENT),
    ("a folder", IsADirectoryError, errno.EISDIR),
])
def test_a_failure_the_system_names_is_an_os_error_of_its_class(sample, name, os_class, number):
    (sample / "a folder").mkdir()
    with pytest.raises(os_class) as raised:
        honmon.open(sample / name)
    error = raised.value
    assert isinstance(error, honmon.IndexFileError) and isinstance(error, honmon.Error)
    assert (error.errno, error.filename, error.status) == (number, str(sample / name), "index_not_opened")
    again = pickle.loads(pickle.dumps(error))  # as multiprocessing sends it back
    assert type(again) is type(error) and str(again) == str(error)


def test_an_unreadable_index_is_a_permission_error(sample):
    os.chmod(sample / "dict.idx", 0)
    if os.geteuid() != 0:
        with pytest.raises(PermissionError) as raised:
            honmon.open(sample / "dict.idx")
        assert isinstance(raised.value, honmon.IndexFileError) and raised.value.errno == errno.EACCES
        return
    # Root reads every file: the check runs as another user, in a child.
    os.chmod(sample, 0o755)
    os.chmod(sample.parent, 0o755)
    pid = os.fork()
    if pid == 0:
        try:
            os.setuid(65534)
            honmon.open(sample / "dict.idx")
        except PermissionError as error:
            os._exit(0 if isinstance(error, honmon.IndexFileError) and error.errno == errno.EACCES else 4)
        except BaseException:
            os._exit(5)
        os._exit(3)
    assert os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) == 0


def test_a_subject_that_is_not_utf8_keeps_its_bytes(sample):
    path = os.fsencode(sample) + b"/\xff\xfe.idx"
    with pytest.raises(FileNotFoundError) as raised:
        honmon.open(path)
    assert raised.value.subject == os.fsdecode(path)
    assert os.fsencode(raised.value.subject) == path
    assert "\ufffd" not in str(raised.value)


def test_a_link_in_the_sets_folder_that_leads_nowhere_does_not_stop_extract(sample, tmp_path):
    with honmon.open(sample / "dict.idx") as reader:
        (sample / "DRAFT.DAT").symlink_to(tmp_path / "nowhere")
        (sample / "STARS.DAT").symlink_to(tmp_path / "nowhere")
        assert reader.extract(1, tmp_path / "out") == str(tmp_path / "out" / "001-STARS.DAT")
