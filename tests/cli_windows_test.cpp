// The Windows file rules, through the real binary: both separators, drive
// letters, roots, "\\?\\" paths, double-byte code pages, names that would
// leave the directory, open a device or another file, letter case and
// trailing dots in the output's name, and data file offsets past 2 GiB
// (which also hold on every other system).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <honmon/format.hpp>

#include "format/big_endian.hpp"
#include "platform/platform.hpp"
#include "support/converter_fixture.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

using WindowsRules = ConverterTest;

#define HONMON_SKIP_UNLESS_WINDOWS(what)                                     \
  do {                                                                       \
    if (!::honmon::testing::on_windows) GTEST_SKIP() << "Windows only: " << what; \
  } while (false)

TEST_F(WindowsRules, BackslashesMixedSeparatorsAndDriveLettersFindTheSet) {
  HONMON_SKIP_UNLESS_WINDOWS("backslashes and drive letters as separators");
  std::filesystem::create_directories(dir.path() / "disc" / "set");
  write_data("disc/set/words.dat", text("words"));
  write_index({live("WORDS.DAT")}, "disc/set/x.idx");
  const std::string absolute = dir.path().string();  // C:\...\honmon-test-N
  const std::pair<std::string, std::string> cases[] = {
      {"disc\\set\\x.idx", "disc\\set"},
      {"disc/set\\x.idx", "disc/set"},
      {"disc\\set/x.idx", "disc\\set"},
      {absolute + "\\disc\\set\\x.idx", absolute + "\\disc\\set"},
  };
  for (const auto& [index, directory] : cases) {
    const auto r = convert(index, "out");
    EXPECT_EQ(r.status, 0) << index << ": " << r.err;
    EXPECT_EQ(r.out, "  0  WORDS.DAT\nopening " + directory + "\\WORDS.DAT\n") << index;
  }
}

TEST_F(WindowsRules, NamesThatLeaveTheDirectoryOrNameADeviceAreNotFound) {
  HONMON_SKIP_UNLESS_WINDOWS("backslashes, colons and device names in stored names");
  std::filesystem::create_directory(dir.path() / "set");
  write_data("SECRET.DAT", text("not for the index"));
  // A trailing dot or space would open the file without it; COM and LPT
  // with a superscript digit (cp1252's 0xB9, 0xB2, 0xB3) are devices too.
  write_data("set/DATA", text("not DATA."));
  write_data("set/COM\xB9", text("a device's name"));
  for (const char* name : {"..\\SECRET.DAT", "C:..\\SECRET.DAT", "NUL", "con.dat", "COM1", "DATA.", "DATA ",
                           "DATA. .", "COM\xB9", "lpt\xB2.dat"}) {
    write_index({live(name)}, "set/x.idx");
    const auto r = convert("set\\x.idx", "out");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, std::string("can't open: ") + name + "\n");
  }
}

TEST_F(WindowsRules, AnOutputNamedLikeAnInputInAnotherCaseIsRefused) {
  HONMON_SKIP_UNLESS_WINDOWS("a file system that ignores letter case");
  write_data("DATA", text("kept"));
  write_index({live("DATA")});
  const auto index_before = output("x.idx");
  for (const char* target : {"X.IDX", "data", "Data"}) {
    const auto r = convert("x.idx", target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.err, std::string("refusing to overwrite an input file: ") + target + "\n");
  }
  EXPECT_EQ(output("x.idx"), index_before);
}

TEST_F(WindowsRules, EveryIndexPathFormReadsTheDirectoryTheIndexWasOpenedIn) {
  HONMON_SKIP_UNLESS_WINDOWS("drives, roots and \\\\?\\ paths");
  const std::string set = dir.path().string() + "\\set";  // C:\...\honmon-test-N\set
  std::filesystem::create_directory(set);
  write_data("set/WORDS.DAT", text("words"));
  write_index({live("WORDS.DAT")}, "set/x.idx");
  const std::string drive = set.substr(0, 2);
  const std::string other = another_drive(drive);
  if (other.empty()) GTEST_SKIP() << "a second drive, to start the drive-relative runs on";
  // A set at the root of the drive, under names of its own.
  const std::string tag = std::to_string(std::random_device{}() % 100000000u);
  const std::string root_index = drive + "\\honmon-" + tag + ".idx";
  const std::string root_data = "R" + tag + ".DAT";
  write_file(drive + "\\" + root_data, encode_data_file(text("at the root"), 4096));
  write_file(root_index, assemble_index({live(root_data)}));

  struct path_form {
    std::string index;
    std::string working_directory;
    std::string drive_directory;  // the drive's current directory, "=C:" in the environment
    std::string opened;           // the opening line's path
    std::string content;
  };
  const std::string rootless = set.substr(2);  // \...\set
  const path_form forms[] = {
      {root_index.substr(2), drive + "\\", "", "\\" + root_data, "at the root"},
      {root_index, dir.path().string(), "", drive + "\\" + root_data, "at the root"},
      {drive + "x.idx", other + "\\", set, drive + "WORDS.DAT", "words"},
      {drive + "set\\x.idx", other + "\\", dir.path().string(), drive + "set\\WORDS.DAT", "words"},
      {"\\\\?\\" + set + "\\x.idx", dir.path().string(), "", "\\\\?\\" + set + "\\WORDS.DAT", "words"},
      {"\\\\.\\" + set + "\\x.idx", dir.path().string(), "", "\\\\.\\" + set + "\\WORDS.DAT", "words"},
      {rootless + "\\x.idx", dir.path().string(), "", rootless + "\\WORDS.DAT", "words"},
      {"set/x.idx", dir.path().string(), "", "set\\WORDS.DAT", "words"},
  };
  for (const path_form& form : forms) {
    run_options options;
    options.working_directory = form.working_directory;
    if (!form.drive_directory.empty()) options.environment = {"=" + drive + "=" + form.drive_directory};
    const auto r = run_program(converter_path(), {form.index, at("out")}, options);
    EXPECT_EQ(r.status, 0) << form.index << ": " << r.err;
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "opening " + form.opened + "\n") << form.index;
    const auto out = output();
    if (out.size() >= 2048) {
      EXPECT_EQ(std::string(out.begin() + 2048, out.end()), form.content) << form.index;
    }
  }
  std::filesystem::remove(root_index);
  std::filesystem::remove(drive + "\\" + root_data);
}

TEST_F(WindowsRules, OutputNamesWithTrailingDotsOrSpacesAreTheFilesWindowsMakesOfThem) {
  HONMON_SKIP_UNLESS_WINDOWS("a system that drops a name's trailing dots and spaces");
  write_index({live("TYPE.DAT")});  // its data file missing
  for (const char* target : {"TYPE.DAT.", "type.dat ", "TYPE.DAT..", "Type.Dat . "}) {
    const auto r = convert("x.idx", target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.err, std::string("refusing to overwrite an input file: ") + target + "\n");
    EXPECT_FALSE(exists("TYPE.DAT")) << target;
  }
}

// cp932 bytes of the names below.
const std::string hyou = "\x95\x5C";                       // 表, whose second byte is "\\"
const std::string sofuto = "\x83\x5C\x83\x74\x83\x67.DAT";  // ソフト.DAT: "\\", "t", "g" as second bytes
const std::string futo = "\x83\x74\x83\x67.DAT";            // フト.DAT; in upper case byte by byte サエ.DAT
const std::string sae = "\x83\x54\x83\x47.DAT";             // サエ.DAT

// The code page is the process's, and its children's: wine takes it from
// the locale it starts in, Windows from its settings.
#define HONMON_SKIP_UNLESS_CP932()                                                                             \
  do {                                                                                                         \
    HONMON_SKIP_UNLESS_WINDOWS("the ANSI code page");                                                          \
    if (platform::name_in_utf8(hyou) != "\xE8\xA1\xA8") {                                                     \
      GTEST_SKIP() << "needs the code page cp932: ctest runs it as windows_cp932_names, under wine in the "   \
                      "ja_JP.UTF-8 locale (which tools/install-deps.sh generates)";                            \
    }                                                                                                          \
  } while (false)

// A name of the code page as a path, through its Unicode name: the C++
// library reads a narrow path in a code page of its own.
std::filesystem::path unicode(const std::string& name) {
  const std::string utf8 = platform::name_in_utf8(name);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void write_unicode(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path.string();
}

TEST_F(WindowsRules, UnderADoubleByteCodePageNamesAndPathsAreReadAWholeCharacterAtATime) {
  HONMON_SKIP_UNLESS_CP932();
  const auto write_at = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    write_unicode(dir.path() / unicode(hyou) / unicode(name), bytes);
  };
  std::filesystem::create_directory(dir.path() / unicode(hyou));
  write_at(sofuto, encode_data_file(text("soft"), 4096));
  write_at(futo, encode_data_file(text("futo"), 4096));
  write_at(sae, encode_data_file(text("decoy"), 4096));
  write_at(hyou + ".idx", assemble_index({live(sofuto), live(futo)}));
  const auto r = convert(hyou + "\\" + hyou + ".idx", "out");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "  0  " + sofuto + "\n  1  " + futo + "\nopening " + hyou + "\\" + sofuto + "\nopening " + hyou +
                       "\\" + futo + "\n");
  EXPECT_EQ(r.err, "");
  const auto out = output();
  ASSERT_GE(out.size(), 2048u);
  EXPECT_EQ(std::string(out.begin() + 2048, out.end()), "softfuto");
}

// ア.DAT and ヂ.DAT, whose second bytes are "A" and "a".
const std::string katakana_a = "\x83\x41.DAT";
const std::string katakana_di = "\x83\x61.DAT";

TEST_F(WindowsRules, UnderADoubleByteCodePageExtractComparesWholeCharacters) {
  HONMON_SKIP_UNLESS_CP932();
  write_unicode(dir.path() / unicode(katakana_a), encode_data_file(text("aa"), 4096));
  write_unicode(dir.path() / unicode(katakana_di), encode_data_file(text("di"), 4096));
  write_index({live(katakana_di)}, "di.idx");
  const auto absent = tool({"extract", "di.idx", katakana_a, "-"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.out, "");
  EXPECT_EQ(absent.err, "honmon: no entry named " + katakana_a + "\n");
  write_index({live(katakana_a), live(katakana_di)});
  for (const auto& [wanted, content] : {std::pair{katakana_a, "aa"}, std::pair{katakana_di, "di"}}) {
    const auto r = tool({"extract", "x.idx", wanted, "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, content);
  }
  // A pattern too: "\x83?" would not match ヂ byte by byte; "\x83\x41*"
  // matches ア alone.
  const auto patterned = tool({"extract", "-d", "d", "x.idx", "\x83\x41*"});
  EXPECT_EQ(patterned.status, 0) << patterned.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "d" / unicode(entry_file_name(0, katakana_a))));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "d" / unicode(entry_file_name(1, katakana_di))));
}

TEST_F(WindowsRules, UnderADoubleByteCodePageAnEntrysFileNameReadsBack) {
  HONMON_SKIP_UNLESS_CP932();
  // 表's second byte is "\\": the character is written whole, where "%5C"
  // alone would leave 0x95 to take "%" as its second byte.
  EXPECT_EQ(entry_file_name(0, hyou + ".DAT"), "000-%95%5C.DAT");
  EXPECT_EQ(entry_file_name(1, sofuto), "001-%83%5C\x83\x74\x83\x67.DAT");
  EXPECT_EQ(entry_file_name(2, katakana_a), "002-" + katakana_a);
  write_unicode(dir.path() / unicode(hyou + ".DAT"), encode_data_file(text("table"), 4096));
  write_index({live(hyou + ".DAT")});
  const auto r = tool({"extract", "--all", "all", "x.idx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output("all/000-%95%5C.DAT"), text("table"));
}

TEST_F(WindowsRules, OnAConsoleTheConsolesNamesAreRefusedAsOutputsAsMinusIs) {
  HONMON_SKIP_UNLESS_WINDOWS("the console's device names");
  if (!console_output_opens()) {
    GTEST_SKIP() << "needs a console: wine has none without a terminal (ctest runs it on one as "
                    "windows_console_outputs)";
  }
  write_data("A", text("aaa"));
  write_index({live("A")});
  for (const std::string& name : {std::string("CON"), std::string("con.txt"), std::string("CONOUT$")}) {
    const auto r = tool({"extract", "x.idx", "0", name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "honmon: refusing to write an entry's bytes to a terminal\n") << name;
  }
}

TEST_F(WindowsRules, TheNullDeviceInEveryFormIsAnOutputThatKeepsNothing) {
  // As /dev/null on POSIX: how a user checks a set without keeping it. The
  // device has no file identity, which must not count as a failed open.
  write_data("DATA", text("data"));
  write_index({live("DATA")});
  const std::vector<std::string> forms =
      on_windows ? std::vector<std::string>{"NUL", "nul", "\\\\.\\NUL", "nul.txt", "NUL.dat"}
                 : std::vector<std::string>{"/dev/null"};
  // The null device is one file for every process on the system: runs into
  // it, as the tests run at once, must never refuse each other. This one
  // holds it as a run holds its output.
  platform::opened held = on_windows ? open_for_writing("NUL") : [] {
    const platform::opened_folder devices = platform::open_folder("/dev/");
    return platform::open_for_writing(devices.handle, "null");
  }();
  ASSERT_TRUE(held.handle);
  ASSERT_TRUE(held.handle.try_lock_exclusive());
  for (const std::string& target : forms) {
    const auto r = convert("x.idx", target);
    EXPECT_EQ(r.status, 0) << target << ": " << r.err;
    EXPECT_EQ(r.err, "") << target;
    EXPECT_EQ(r.out, "  0  DATA\nopening " + opened_as("./DATA") + "\n") << target;
  }
}

TEST_F(WindowsRules, PathsLongerThanMaxPathWorkUnderTheVerbatimPrefix) {
  HONMON_SKIP_UNLESS_WINDOWS("MAX_PATH and \\\\?\\ paths");
  // 300 characters and more: only the wide calls take them.
  std::string folder = "\\\\?\\" + dir.path().string();
  for (int i = 0; i < 6; ++i) {
    folder += "\\" + std::string(60, static_cast<char>('a' + i));
    ASSERT_TRUE(make_folder(folder)) << folder;
  }
  ASSERT_GT(folder.size(), 300u);
  // The packer makes the set there, the converter reads it and writes beside it.
  write("in.txt", text("far down"));
  run_options here;
  here.working_directory = dir.path().string();
  const auto packed = run_program(packer_path(), {"--index", folder + "\\x.idx", "DATA=in.txt"}, here);
  ASSERT_EQ(packed.status, 0) << packed.err;
  const auto beside = convert(folder + "\\x.idx", folder + "\\out");
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.out, "  0  DATA\nopening " + folder + "\\DATA\n");
  const auto r = convert(folder + "\\x.idx", "out");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto out = output();
  ASSERT_GE(out.size(), 2048u);
  EXPECT_EQ(std::string(out.begin() + 2048, out.end()), "far down");
}

TEST_F(WindowsRules, TheProgramsSayTheyTakeLongPaths) {
  HONMON_SKIP_UNLESS_WINDOWS("program manifests");
  // Then Windows (10 1607 and later, with long paths enabled) lets them
  // open paths past MAX_PATH without the "\\\\?\\" prefix too.
  for (const std::string& program : {converter_path(), packer_path()}) {
    const std::string manifest = embedded_manifest(program);
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos) << program;
  }
}

TEST_F(WindowsRules, ABlockPast3GiBIsRead) {
  // A sparse file: the block lies 3 GiB in, beyond any 32-bit file offset.
  constexpr std::uint64_t block_at = std::uint64_t{3} << 30;
  const raw_block block = make_block('z', {{0, 4, 'y'}});
  std::vector<std::uint8_t> head(data_header_size + block_table_entry_size, 0);
  std::copy(data_magic.begin(), data_magic.end(), head.begin());
  store_be16(&head[data_block_count_offset], 1);
  store_be32(&head[data_header_size], static_cast<std::uint32_t>(block_at));
  std::vector<std::uint8_t> body{0, 0, 0, 1, block.fill};
  body.insert(body.end(), block.tokens.begin(), block.tokens.end());
  write("BIG", head);
  std::filesystem::resize_file(at("BIG"), block_at);
  {
    std::ofstream out(at("BIG"), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    ASSERT_TRUE(out.good());
  }
  write_index({live("BIG")});
  const auto r = convert();
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = output();
  EXPECT_EQ(std::string(out.begin() + 2048, out.end()), "zzzzy");
}

}  // namespace
}  // namespace honmon::testing
