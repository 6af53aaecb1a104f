// honmon as the tools people know behave, through the real binary: the
// totals under a listing, columns for UTF-8 names, check as JSON, sums in
// sha256sum's format and their check, a pipe that closes, and the C1
// controls a terminal would obey.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_fixture.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

using ToolHabits = ToolTest;

#if defined(SIGPIPE)
// The signal expected to end a run that writes to a pipe with no reader. Platforms whose csignal
// header lacks the macro still need the name to compile, hence the second definition.
constexpr int closed_pipe_signal = SIGPIPE;
#else
constexpr int closed_pipe_signal = 0;  // Windows has none: the test is skipped there
#endif

// The locale a run takes its character set from, and a terminal in it.
run_options in_locale(const std::string& locale, bool terminal = false) {
  run_options options;
  // LC_ALL outranks LC_CTYPE and LANG, so the character set does not depend on the locale of the
  // machine running the tests.
  options.environment = {"LC_ALL=" + locale};
  options.terminal = terminal;
  return options;
}

// Returns the final line with its newline. The search starts at size - 2 to step over that
// newline: in "a\nb\n" it finds the one at 1 and returns "b\n". With no earlier newline, rfind
// gives npos, and npos + 1 wraps to 0, so the whole text comes back. Texts under two characters
// return early because size - 2 would wrap around.
std::string last_line(const std::string& text) {
  if (text.size() < 2) return text;
  return text.substr(text.rfind('\n', text.size() - 2) + 1);
}

// The sample's sums, as sha256sum gives them for its files.
const std::string sample_sums =
    "410aaa017d8eae6bce45d03f0f1d6adb6acd5fb33531b29f355320709fa7abe8  HONMON\n"
    "d5fef23bdbc984fb021e2a3c8024d5b7a5b39d9acf692a95a286c1246e4d710f  entries/000-BINDING.DAT\n"
    "0a62527100acdd239d3541c3b2899d26af7bfbe4e41718a1c7a7d9c044a59688  entries/001-STARS.DAT\n"
    "04cd96a945e33aa00d08b815523fe88406d984305ad6c461257c4abf6510bf14  entries/003-TYPE.DAT\n";

TEST_F(ToolHabits, AListingEndsWithItsTotals) {
  const auto sample = on_sample({"list", "dict.idx"});
  EXPECT_EQ(sample.status, 0) << sample.err;
  // The total covers the live entries alone: 690 + 576 + 584 = 1850. The entry that is not live
  // counts among the 4 but brings no bytes.
  EXPECT_EQ(last_line(sample.out), "4 entries (3 live), 1850 bytes\n");
  // The sizes shown, added up: a data file that fails adds nothing.
  write_data("A", text("alpha"));
  // MISSING is live in the index but gets no data file, so it counts as live while only the 5
  // bytes of "alpha" reach the total.
  write_index({live("A"), live("MISSING"), not_live("GONE")});
  const auto damaged = tool({"list", "x.idx"});
  // A missing data file is something to list, not a failure of list, so the status stays 0; check
  // is the command that fails on it.
  EXPECT_EQ(damaged.status, 0) << damaged.err;
  EXPECT_EQ(last_line(damaged.out), "3 entries (2 live), 5 bytes\n");
  write_index({live("A")});
  // One entry takes the singular.
  EXPECT_EQ(last_line(tool({"list", "x.idx"}).out), "1 entry (1 live), 5 bytes\n");
}

TEST_F(ToolHabits, ColumnsAlignForUtf8NamesWhereTheLocaleReadsUtf8) {
  if (on_windows) GTEST_SKIP() << "names reach Windows through its code page, not as UTF-8";
  const std::string katakana = "\xE3\x82\xA2\xE3\x82\xA4.DAT";  // アイ.DAT: 10 bytes, 8 columns
  const std::string accented = "caf\xC3\xA9.DAT";                 // café.DAT: 9 bytes, 8 columns
  write_data(katakana, text("wide"));
  write_data(accented, text("accent"));
  write_data("PLAIN.DAT", text("plain"));
  // PLAIN.DAT, 9 columns wide, sets the width of the name column in UTF-8. The other two take 8
  // columns and get one space of padding, though they are 10 and 9 bytes long.
  write_index({live(katakana), live(accented), live("PLAIN.DAT")});
  const auto utf8 = tool({"list", "x.idx"}, in_locale("C.UTF-8"));
  EXPECT_EQ(utf8.status, 0) << utf8.err;
  // Positions in the output run on from 2048 by the decoded sizes: 4 bytes end at 2052, 6 more at
  // 2058, 5 more at 2063. The total is 4 + 6 + 5 = 15.
  EXPECT_EQ(utf8.out,
            "entry  live  name       size  in the output  data file\n"
            "    0  yes   " + katakana + "      4  2048-2052      ./" + katakana + "\n"
            "    1  yes   " + accented + "      6  2052-2058      ./" + accented + "\n"
            "    2  yes   PLAIN.DAT     5  2058-2063      ./PLAIN.DAT\n"
            "3 entries (3 live), 15 bytes\n");
  // Elsewhere a byte is a column.
  const auto bytes = tool({"list", "x.idx"}, in_locale("C"));
  // Counted in bytes, the katakana name is the widest at 10, so PLAIN.DAT gets one more space
  // before its size than in the UTF-8 listing: six instead of five.
  EXPECT_NE(bytes.out.find("    2  yes   PLAIN.DAT      5  "), std::string::npos) << bytes.out;
}

// Runs the same name through a UTF-8 and a C locale, because which bytes are controls depends on
// how the text is decoded. The name's literal is cut into pieces since a hex escape takes in the
// hex digits after it: \x9B followed directly by 2 would be read as one longer escape.
TEST_F(ToolHabits, OnATerminalC1ControlsAreEscapedAsC0OnesAre) {
  HONMON_SKIP_UNLESS_POSIX("pseudo-terminals");
  // U+009B and a lone 0x9B byte are both the one-byte CSI to a terminal;
  // ア's second byte, 0x82, is part of its character in UTF-8.
  const std::string name = "a\xC2\x9B" "2J\x9B" "3J\xE3\x82\xA2";
  write_data(name, text("csi"));
  write_index({live(name)});
  struct case_ {
    std::string locale, shown;
  };
  // Escapes are octal, one per byte: 0xC2 is 302, 0x9B is 233, 0x82 is 202. In UTF-8 both bytes of
  // U+009B are escaped and ア stays whole. In the C locale bytes stand alone, so 0xC2, 0xE3 and
  // 0xA2 pass, while 0x82 inside ア is escaped.
  for (const case_& c : {case_{"C.UTF-8", "a\\302\\2332J\\2333J\xE3\x82\xA2"},
                         case_{"C", "a\xC2\\2332J\\2333J\xE3\\202\xA2"}}) {
    const auto listed = tool({"list", "x.idx"}, in_locale(c.locale, true));
    EXPECT_EQ(listed.status, 0) << c.locale << ": " << listed.out;
    EXPECT_NE(listed.out.find("  " + c.shown + "  "), std::string::npos) << c.locale << ": " << listed.out;
    // No character that should survive contains 0x9B, so finding one here means that a control got
    // through.
    EXPECT_EQ(listed.out.find('\x9B'), std::string::npos) << c.locale;
    // Standard error too.
    const auto refused = tool({"extract", "x.idx", name + "x", "out"}, in_locale(c.locale, true));
    // On a terminal the run's standard error arrives in out together with its standard output, so
    // the message is looked for there. The extra x makes a name the index does not have, which
    // forces the message to quote it.
    EXPECT_EQ(refused.out, "honmon: no entry named " + c.shown + "x\n") << c.locale;
  }
  // In a pipe the bytes are as stored.
  EXPECT_NE(tool({"list", "x.idx"}).out.find("  " + name + "  "), std::string::npos);
}

TEST_F(ToolHabits, CheckAsJsonIsOneObjectForAWholeSetAndForAFault) {
  const auto whole = on_sample({"check", "--json", "dict.idx"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  // The size is that of the whole converted file: 2048 bytes before the first entry plus 1850
  // bytes of entries make 3898.
  EXPECT_EQ(whole.out,
            "{\"index\": \"dict.idx\", \"whole\": true, \"entries\": 4, \"live\": 3, \"size\": 3898, "
            "\"decoded\": false, \"status\": \"ok\", \"message\": null}\n");
  EXPECT_NE(on_sample({"check", "--json", "--decode", "dict.idx"}).out.find("\"decoded\": true"), std::string::npos);

  write_data("A", text("alpha"));
  write_index({live("A"), live("MISSING"), not_live("GONE")});
  // The text starts with the word of a data file, not that of an index, so reading fails before
  // there are any entries to count.
  write("bad.idx", text("SSEDDATA and more"));
  struct case_ {
    std::string index, json;
  };
  // What is known at the time of the fault is still given. For x.idx the index was read, so the
  // counts are 3 and 2 and only the size is null; for bad.idx the counts are null as well.
  for (const case_& c :
       {case_{"x.idx", "{\"index\": \"x.idx\", \"whole\": false, \"entries\": 3, \"live\": 2, \"size\": null, "
                       "\"decoded\": false, \"status\": \"data_file_not_found\", \"message\": \"can't open: MISSING\"}\n"},
        case_{"bad.idx", "{\"index\": \"bad.idx\", \"whole\": false, \"entries\": null, \"live\": null, \"size\": null, "
                         "\"decoded\": false, \"status\": \"not_index_file\", "
                         "\"message\": \"This is not a SSEDINFO file: bad.idx\"}\n"}}) {
    const auto r = tool({"check", "--json", c.index});
    EXPECT_EQ(r.status, 1) << c.index;
    EXPECT_EQ(r.out, c.json);
    // With --json the fault is reported inside the object on standard output, so a caller parses
    // one stream; the status of 1 still marks the failure.
    EXPECT_EQ(r.err, "") << c.index;
  }
}

TEST_F(ToolHabits, SumsAreSha256sumsOfTheConvertedFileAndEveryEntry) {
  const auto sample = on_sample({"sum", "dict.idx"});
  EXPECT_EQ(sample.status, 0) << sample.err;
  EXPECT_EQ(sample.err, "");
  // The first line is the sum of the whole converted file, then come the live entries under their
  // numbers. Number 002 is absent because that entry is not live.
  EXPECT_EQ(sample.out, sample_sums);
  // Lengths around SHA-256's 64-byte blocks and its 56-byte padding edge,
  // nothing at all, and an entry over several of honmon's reads.
  write("a55.txt", text(std::string(55, 'a')));
  write("empty.txt", {});
  // SHA-256 padding needs at least one byte and then an 8-byte length. 55 + 1 + 8 = 64 still fits
  // one block, while 56 bytes push the length into a second one.
  write("a56.txt", text(std::string(56, 'a')));
  // A full block of data leaves the padding a block of its own.
  write("a64.txt", text(std::string(64, 'a')));
  std::string big;
  while (big.size() < 3300000) big += "0123456789";
  // The loop adds 10 bytes at a time and stops at exactly 3300000, so the expected sum below
  // depends on that length and on the repeated digits.
  write("big.txt", text(big));
  pack({"A55=a55.txt", "EMPTY=empty.txt", "A56=a56.txt", "A64=a64.txt", "BIG=big.txt"});
  const auto packed = tool({"sum", "x.idx"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  // An entry of no bytes is still live and gets a line, with the SHA-256 of empty input.
  EXPECT_EQ(packed.out,
            "bf852b3d777d22184c5c9e17dd55f30333ffb4d77e2ba18a50cd7b8384e28bd2  HONMON\n"
            "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318  entries/000-A55\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  entries/001-EMPTY\n"
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a  entries/002-A56\n"
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb  entries/003-A64\n"
            "6caa2c5a6df59910deee7db44e3d941e330320aa827b77a888b45517c4788b58  entries/004-BIG\n");
}

TEST_F(ToolHabits, SumCheckNamesEveryFileThatDiffersFromTheManifest) {
  write("a.txt", text("first entry"));
  write("b.txt", text("the second one"));
  pack({"A=a.txt", "B=b.txt"});
  const auto made = tool({"sum", "x.idx"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The tool's own output serves as the manifest, so this also shows that sum --check reads what
  // sum writes.
  write("good.sums", text(made.out));
  const auto same = tool({"sum", "--check", "good.sums", "x.idx"});
  EXPECT_EQ(same.status, 0) << same.err;
  // Agreement is silent: only differences are printed.
  EXPECT_EQ(same.out + same.err, "");

  // B's data file replaced by one of as many other bytes: the set is still
  // whole, and only the sums see the change.
  write_data("B", text("THE SECOND ONE"));
  const auto checked = tool({"check", "--decode", "x.idx"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  const auto changed = tool({"sum", "--check", "good.sums", "x.idx"});
  EXPECT_EQ(changed.status, 1);
  // B's bytes are part of the converted file, so the sum of HONMON changes along with the entry's
  // own. A still matches and is not named.
  EXPECT_EQ(changed.out, "HONMON: FAILED\nentries/001-B: FAILED\n");
  EXPECT_EQ(changed.err, "");

  // A manifest with a file the set lacks and without one it has; letter
  // case of the digests and sha256sum's binary marker are taken.
  std::string other = made.out.substr(0, made.out.find('\n') + 1);
  // Only a to f are raised, which leaves the name HONMON as it was, since it has no lower-case
  // letters.
  for (char& c : other) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  // The digest fills positions 0 to 63 and a space stands at 64, so 65 is the second separator,
  // where sha256sum puts * for binary mode.
  other.replace(65, 1, "*");
  other += std::string(64, '0') + "  entries/009-GONE\n";
  // B gets its first content back; otherwise HONMON would fail its sum too and add a line to the
  // output below.
  write_data("B", text("the second one"));
  write("other.sums", text(other));
  const auto partial = tool({"sum", "--check", "other.sums", "x.idx"});
  EXPECT_EQ(partial.status, 1);
  // HONMON is not named, so its upper-case digest and the * were accepted. The set's unlisted
  // entries come first, then the manifest's leftover.
  EXPECT_EQ(partial.out, "entries/000-A: not in the manifest\nentries/001-B: not in the manifest\n"
                         "entries/009-GONE: not in the set\n");

  write("broken.sums", text(made.out + "not a sum\n"));
  struct case_ {
    std::string manifest, err;
  };
  for (const case_& c : {case_{"broken.sums", "honmon: broken.sums:4: not a line of sha256sum\n"},
                         case_{"missing.sums", "can't open: missing.sums\n"}}) {
    const auto r = tool({"sum", "--check", c.manifest, "x.idx"});
    EXPECT_EQ(r.status, 1) << c.manifest;
    // A manifest that cannot be used yields no partial results on standard output, even when its
    // first lines are good.
    EXPECT_EQ(r.out, "") << c.manifest;
    EXPECT_EQ(r.err, c.err);
  }
  const auto no_set = tool({"sum", "missing.idx"});
  EXPECT_EQ(no_set.status, 1);
  EXPECT_EQ(no_set.err, "can't open: missing.idx\n");
}

TEST_F(ToolHabits, APipeThatClosesEndsTheRunAsItEndsCat) {
  HONMON_SKIP_UNLESS_POSIX("a pipe nobody reads, and SIGPIPE");
  write_data("A", text("alpha"));
  write_index({live("A")});
  // One run for each command that writes to standard output here, since any of them may be the one
  // whose reader has gone.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"extract", "x.idx", "0", "-"}, {"list", "x.idx"}, {"sum", "x.idx"}, {"check", "x.idx"}}) {
    run_options options;
    options.stdout_to_closed_pipe = true;
    const auto r = tool(args, options);
    // The status goes into the failure text to tell a run that exited by itself from one ended by
    // the signal.
    EXPECT_EQ(r.signal, closed_pipe_signal) << args[0] << ": status " << r.status;
    EXPECT_EQ(r.err, "") << args[0];
  }
  // A standard output that fails otherwise still says so: ToolFailures.
}

TEST_F(ToolHabits, ExtractIntoADirTakesSeveralEntriesByNumberNameOrPattern) {
  const std::string index = std::string(SAMPLE_DIR) + "/dict.idx";
  const auto expected = read_file(std::string(SAMPLE_DIR) + "/HONMON.expected");
  const auto slice = [&](std::size_t begin, std::size_t end) {
    return std::vector<std::uint8_t>(expected.begin() + static_cast<long>(begin), expected.begin() + static_cast<long>(end));
  };
  // Both "st*" and "Stars.dat" name entry 1, and the numbers are out of order. The entry named
  // twice must cause neither an error nor a second file, and letter case does not matter in
  // patterns or names.
  const auto r = tool({"extract", "-d", "some", index, "st*", "0", "Stars.dat", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(dir / "some")) names.push_back(file.path().filename().string());
  // A directory iterator gives files in no particular order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"000-BINDING.DAT", "001-STARS.DAT", "003-TYPE.DAT"}));
  EXPECT_EQ(output("some/000-BINDING.DAT"), slice(2048, 2738));
  EXPECT_EQ(output("some/001-STARS.DAT"), slice(2738, 3314));
  EXPECT_EQ(output("some/003-TYPE.DAT"), slice(3314, 3898));
  // The long form of -d, with a pattern that uses both * and ?.
  EXPECT_EQ(tool({"extract", "--directory=patterned", index, "*.DA?"}).status, 0);
  EXPECT_EQ(output("patterned/003-TYPE.DAT"), slice(3314, 3898));

  // An ENTRY that names nothing fails the run before anything is written.
  for (const std::string& wanted : {std::string("Z*"), std::string("draft.dat")}) {
    // Entry 0 comes first and is valid by itself, so a run that wrote as it went would leave the
    // folder behind.
    const auto refused = tool({"extract", "-d", "none", index, "0", wanted});
    EXPECT_EQ(refused.status, 1) << wanted;
    // A pattern is matched against live entries only, while a plain name that finds an entry
    // without data gets a message saying so.
    EXPECT_EQ(refused.err, wanted == "Z*" ? "honmon: no live entry matches Z*\n"
                                          : "honmon: entry 2 (DRAFT.DAT) is not live: it has no data\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "none")) << wanted;
  }
  struct usage {
    std::vector<std::string> args;
    std::string err;
  };
  for (const usage& u : {usage{{"extract", "-d", "d", index}, "honmon: extract -d DIR takes INDEX and one ENTRY or more\n"},
                         usage{{"extract", "-d", "d", "--all", "e", index}, "honmon: give --all DIR or -d DIR, not both\n"}}) {
    const auto bad = tool(u.args);
    // Misuse of the options gives 2, which callers can tell from the 1 of a run that failed on its
    // data.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, u.err + "Try 'honmon extract --help'.\n");
  }
}

TEST_F(ToolHabits, ExtractRefusesATerminalUnderAnyName) {
  write_data("A", text("aaa"));
  write_index({live("A")});
  if (on_windows) {
    // A port holds no file; the console's names are refused as "-" is, on
    // a console (none here).
    for (const std::string& port : {std::string("AUX"), std::string("aux.txt"), std::string("COM1")}) {
      // Windows reserves these names in any letter case and, by tradition, with an extension too,
      // hence aux.txt.
      const auto r = tool({"extract", "x.idx", "0", port});
      EXPECT_EQ(r.status, 1) << port;
      EXPECT_EQ(r.err, "honmon: refusing to write an entry's bytes to a device: " + port + "\n");
    }
    return;
  }
  run_options terminal;
  terminal.terminal = true;
  // All three reach the run's standard output, so comparing the name with "-" alone would miss the
  // last two.
  for (const std::string& name : {std::string("-"), std::string("/dev/stdout"), std::string("/dev/fd/1")}) {
    const auto r = tool({"extract", "x.idx", "0", name}, terminal);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "honmon: refusing to write an entry's bytes to a terminal\n") << name;
  }
  // Into a file, as ever.
  EXPECT_EQ(tool({"extract", "x.idx", "0", "out"}).status, 0);
  EXPECT_EQ(output("out"), text("aaa"));
}

TEST_F(ToolHabits, EveryCommandHasItsHelp) {
  const auto main_help = tool({"--help"});
  EXPECT_NE(main_help.out.find("  sum --check MANIFEST INDEX"), std::string::npos) << main_help.out;
  // rfind with position 0 can only match at the start, so a result of 0 means that the help begins
  // with this line.
  EXPECT_EQ(tool({"sum", "--help"}).out.rfind("usage: honmon sum INDEX\n", 0), 0u);
  EXPECT_EQ(tool({"check", "--help"}).out.rfind("usage: honmon check [--decode] [--json] INDEX\n", 0), 0u);
  const auto usage = tool({"sum", "--check", "m"});
  EXPECT_EQ(usage.status, 2);
  // The option has its manifest but the INDEX is missing; the hint points to the command's own
  // help.
  EXPECT_EQ(usage.err, "honmon: sum --check MANIFEST takes one INDEX\nTry 'honmon sum --help'.\n");
}

}  // namespace
}  // namespace honmon::testing
