// honmon, the real binary: list, check and extract on the sample and on
// sets made by honmonpack, with exact streams, statuses and bytes.

#include <gtest/gtest.h>

#include <filesystem>

#include "content/dictionary_text.hpp"
#include <honmon/honmon.hpp>
#include "platform/platform.hpp"
#include "support/converter_fixture.hpp"
#include "support/tool_fixture.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

using bytes = std::vector<std::uint8_t>;

// Adds the sample's converted file to the fixture. Tests cut the bytes they expect of an entry out
// of it, so extract is held to the same reference as the conversion.
class Tool : public ToolTest {
 protected:
  static bytes expected_sample() { return read_file(std::string(SAMPLE_DIR) + "/HONMON.expected"); }
};

// Copies the half-open range from begin up to but not including end, the same way the listing
// gives positions: 2048-2738 is 690 bytes. The caller must keep both within the vector, as nothing
// here checks them.
bytes slice(const bytes& all, std::size_t begin, std::size_t end) {
  return bytes(all.begin() + static_cast<long>(begin), all.begin() + static_cast<long>(end));
}

// Turns bytes into the type that captured output has. The length comes from the iterators, so zero
// bytes inside do not cut it short.
std::string as_text(const bytes& b) { return std::string(b.begin(), b.end()); }

// A path as a JSON string holds it: backslashes doubled (Windows).
std::string in_json(std::string path) {
  // After the insertion, at points to the first of two backslashes, so the step of 2 passes both;
  // a smaller step would find the second and double it without end. Quotes and control bytes are
  // not handled, so it suits only paths without them.
  for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2) path.insert(at, 1, '\\');
  return path;
}

TEST_F(Tool, ListsTheSampleAsTextAndAsJson) {
  const auto text_list = on_sample({"list", "dict.idx"});
  EXPECT_EQ(text_list.status, 0) << text_list.err;
  EXPECT_EQ(text_list.err, "");
  // The positions join up: 2048 + 690 = 2738, + 576 = 3314, + 584 = 3898. DRAFT.DAT has no data,
  // takes no room in the output and shows dashes. The data file column gives the name of the file
  // found, which may differ in letter case from the stored one.
  EXPECT_EQ(text_list.out,
            "entry  live  name         size  in the output  data file\n"
            "    0  yes   BINDING.DAT   690  2048-2738      " + opened_as("./binding.dat") + "\n"
            "    1  yes   STARS.DAT     576  2738-3314      " + opened_as("./Stars.dat") + "\n"
            "    2  no    DRAFT.DAT       -  -              -\n"
            "    3  yes   TYPE.DAT      584  3314-3898      " + opened_as("./type.DAT") + "\n"
            "4 entries (3 live), 1850 bytes\n");
  // Options after the operand, as GNU tools take them.
  const auto json = on_sample({"list", "dict.idx", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  // For an entry that is not live the fields stored in the index are still given, here 0 to 92
  // with length 92, while those that come from a data file are null. That keeps the same keys in
  // every object.
  EXPECT_EQ(json.out,
            "[\n"
            "{\"entry\": 0, \"live\": true, \"name\": \"BINDING.DAT\", \"kind\": 1, \"start\": 2048, \"end\": 2738, "
            "\"length\": 690, \"attributes\": \"00010000\", \"data_file\": \"" + in_json(opened_as("./binding.dat")) +
            "\", \"status\": \"ok\", \"decoded_size\": 690, \"output_begin\": 2048, \"output_end\": 2738},\n"
            "{\"entry\": 1, \"live\": true, \"name\": \"STARS.DAT\", \"kind\": 1, \"start\": 2738, \"end\": 3314, "
            "\"length\": 576, \"attributes\": \"00020000\", \"data_file\": \"" + in_json(opened_as("./Stars.dat")) +
            "\", \"status\": \"ok\", \"decoded_size\": 576, \"output_begin\": 2738, \"output_end\": 3314},\n"
            "{\"entry\": 2, \"live\": false, \"name\": \"DRAFT.DAT\", \"kind\": 0, \"start\": 0, \"end\": 92, "
            "\"length\": 92, \"attributes\": \"00000000\", \"data_file\": null, \"status\": null, "
            "\"decoded_size\": null, \"output_begin\": null, \"output_end\": null},\n"
            "{\"entry\": 3, \"live\": true, \"name\": \"TYPE.DAT\", \"kind\": 2, \"start\": 3314, \"end\": 3898, "
            "\"length\": 584, \"attributes\": \"00030000\", \"data_file\": \"" + in_json(opened_as("./type.DAT")) +
            "\", \"status\": \"ok\", \"decoded_size\": 584, \"output_begin\": 3314, \"output_end\": 3898}\n"
            "]\n");
}

TEST_F(Tool, ChecksTheSampleWholeWithAndWithoutDecoding) {
  const auto opened = on_sample({"check", "dict.idx"});
  EXPECT_EQ(opened.status, 0) << opened.err;
  // 3898 is the end of the last entry, that is 2048 bytes ahead of the entries plus their 1850.
  EXPECT_EQ(opened.out, "dict.idx: whole, 4 entries (3 live), 3898 bytes converted\n");
  EXPECT_EQ(opened.err, "");
  const auto decoded = on_sample({"check", "--decode", "dict.idx"});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  // Decoding must not change the verdict or the counts for a whole set; it only adds the closing
  // words.
  EXPECT_EQ(decoded.out, "dict.idx: whole, 4 entries (3 live), 3898 bytes converted, every block decoded\n");
}

TEST_F(Tool, ExtractsEachEntryOfTheSampleExactlyAsTheConvertedFileHoldsIt) {
  const bytes expected = expected_sample();
  const std::string index = std::string(SAMPLE_DIR) + "/dict.idx";
  struct case_ {
    std::string entry;
    std::size_t begin, end;
  };
  // One entry by number and two by name, in a letter case other than the stored one.
  for (const case_& c : {case_{"0", 2048, 2738}, case_{"stars.dat", 2738, 3314}, case_{"Type.Dat", 3314, 3898}}) {
    const auto to_file = tool({"extract", index, c.entry, "piece"});
    EXPECT_EQ(to_file.status, 0) << c.entry << ": " << to_file.err;
    EXPECT_EQ(to_file.out + to_file.err, "") << c.entry;
    // The same output file is used in each pass. The second entry has 576 bytes against 690 before
    // it, so leftovers of the longer one would show here.
    EXPECT_EQ(output("piece"), slice(expected, c.begin, c.end)) << c.entry;
    const auto to_stdout = tool({"extract", index, c.entry, "-"});
    EXPECT_EQ(to_stdout.status, 0) << c.entry << ": " << to_stdout.err;
    // Compared byte for byte, so a translated line ending or a stray message on standard output
    // would fail it.
    EXPECT_EQ(to_stdout.out, as_text(slice(expected, c.begin, c.end))) << c.entry;
  }
  // Without OUTPUT: the entry's file name, as --all makes it, here.
  const auto named = tool({"extract", index, "3"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(output("003-TYPE.DAT"), slice(expected, 3314, 3898));

  const auto all = tool({"extract", "--all=every", index});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out + all.err, "");
  // Entry 2 is not live, so there is no 002 file; the numbers of the others do not close up.
  EXPECT_EQ(names_in("every"), (std::vector<std::string>{"000-BINDING.DAT", "001-STARS.DAT", "003-TYPE.DAT"}));
  EXPECT_EQ(output("every/001-STARS.DAT"), slice(expected, 2738, 3314));
}

// A set packed by honmonpack whose second entry's data file is missing and
// whose fourth is not a data file: the listing goes on past both, and check
// fails with the converter's own line.
TEST_F(Tool, ADamagedSetIsListedEntryByEntryAndCheckGivesTheConvertersMessage) {
  write("a.txt", text("alpha alpha alpha alpha\n"));
  write("b.txt", text("bravo\n"));
  write("d.txt", text("delta delta\n"));
  // CHARLIE is packed with a start of 0 and comes out as an entry that is not live, which puts one
  // between the damaged ones.
  pack({"ALPHA=a.txt", "BRAVO=b.txt", "--start", "0", "CHARLIE=a.txt", "DELTA=d.txt", "ECHO=a.txt", "FOX=d.txt",
        "GOLF=d.txt"});
  // The damage is done after packing, so the index still describes the files as they were.
  std::filesystem::remove(dir / "BRAVO");
  write("DELTA", text("not a data file at all"));
  // Only the last 3 bytes go, so FOX still opens as a data file and fails later, when its blocks
  // are read.
  std::filesystem::resize_file(dir / "FOX", std::filesystem::file_size(dir / "FOX") - 3);
  const auto listed = tool({"list", "x.idx"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // An entry's place in the output depends on the sizes before it. Once BRAVO has no size, later
  // entries have no range, even ECHO and GOLF, which are whole. The total adds the sizes that are
  // known: 24 + 24 + 12 = 60.
  EXPECT_EQ(listed.out,
            "entry  live  name     size  in the output  data file\n"
            "    0  yes   ALPHA      24  2048-2072      " + opened_as("./ALPHA") + "\n"
            "    1  yes   BRAVO       -  -              (none found)\n"
            "    2  no    CHARLIE     -  -              -\n"
            "    3  yes   DELTA       -  -              " + opened_as("./DELTA") + " (not a data file)\n"
            "    4  yes   ECHO       24  -              " + opened_as("./ECHO") + "\n"
            "    5  yes   FOX         -  -              " + opened_as("./FOX") + " (cut short)\n"
            "    6  yes   GOLF       12  -              " + opened_as("./GOLF") + "\n"
            "7 entries (6 live), 60 bytes\n");
  const auto json = tool({"list", "--json", "x.idx"});
  // Start, end and length are the index's own and survive the loss of the file: 2078 - 2072 = 6,
  // the length of "bravo\n".
  EXPECT_NE(json.out.find("\"name\": \"BRAVO\", \"kind\": 0, \"start\": 2072, \"end\": 2078, \"length\": 6, "
                          "\"attributes\": \"00000000\", \"data_file\": null, \"status\": \"data_file_not_found\", "
                          "\"decoded_size\": null, \"output_begin\": null, \"output_end\": null}"),
            std::string::npos)
      << json.out;

  const auto converted = convert();
  // An assertion that stops the test, because the converter's message is the expected value for
  // check below.
  ASSERT_EQ(converted.status, 1);
  ASSERT_EQ(converted.err, "can't open: BRAVO\n");
  for (const char* how : {"", "--decode"}) {
    std::vector<std::string> args{"check", "x.idx"};
    // The empty string stands for a run without the option; passed on as it is, it would be an
    // extra operand.
    if (*how) args.push_back(how);
    const auto checked = tool(args);
    EXPECT_EQ(checked.status, 1) << how;
    EXPECT_EQ(checked.out, "") << how;
    // Only BRAVO is named, although DELTA and FOX are damaged too: check stops at the first fault,
    // as the converter does.
    EXPECT_EQ(checked.err, converted.err) << how;
  }
  // The entries whose data files are whole still come out; --all goes on
  // past the others, with one line each.
  EXPECT_EQ(tool({"extract", "x.idx", "echo", "-"}).out, "alpha alpha alpha alpha\n");
  const auto all = tool({"extract", "--all", "out-dir", "x.idx"});
  EXPECT_EQ(all.status, 1);
  // One line for each failed entry in the order of the index. The status is 1 even though three
  // entries were written.
  EXPECT_EQ(all.err, "can't open: BRAVO\nThis is not a SSEDDATA file.\ncan't read: " + opened_as("./FOX") + "\n");
  EXPECT_EQ(output("out-dir/004-ECHO"), text("alpha alpha alpha alpha\n"));
  // A failed entry leaves no file the run made, which would look like an
  // empty entry: missing, not a data file, cut short in its blocks.
  EXPECT_EQ(names_in("out-dir"), (std::vector<std::string>{"000-ALPHA", "004-ECHO", "006-GOLF"}));
  // Taken before the failing runs, so that any file they leave behind, under a default name or a
  // given one, shows up as a difference.
  const std::vector<std::string> names_before = names_in();
  for (const char* entry : {"bravo", "delta", "fox"}) {
    EXPECT_EQ(tool({"extract", "x.idx", entry}).status, 1) << entry;
    EXPECT_EQ(tool({"extract", "x.idx", entry, "given"}).status, 1) << entry;
  }
  EXPECT_EQ(names_in(), names_before);
  // An existing OUTPUT is emptied only once the entry's data file has
  // opened as a data file; one cut short leaves the whole blocks before
  // the cut (FOX has one block), as the converter does.
  const bytes fox_before_cut;
  for (const char* entry : {"bravo", "delta", "fox"}) {
    // Written again in each pass, so every entry meets a file with known content.
    write("kept", text("the user's own bytes"));
    EXPECT_EQ(tool({"extract", "x.idx", entry, "kept"}).status, 1) << entry;
    // BRAVO and DELTA fail before the output is touched. FOX opens, so the output is emptied, and
    // its single block cannot be read, which leaves nothing.
    EXPECT_EQ(output("kept"), std::string(entry) == "fox" ? fox_before_cut : text("the user's own bytes")) << entry;
  }
}

TEST_F(Tool, AnIndexThatCannotBeReadFailsEveryCommandAsTheConverterDoes) {
  write("x.idx", text("SSEDDATA and more"));
  // Every command reads the index first, so all of them must stop with the same line, which
  // carries no honmon: prefix because it is the converter's.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"list", "x.idx"}, {"check", "x.idx"}, {"extract", "x.idx", "0", "out"}, {"extract", "--all", "d", "x.idx"}}) {
    const auto r = tool(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "This is not a SSEDINFO file: x.idx\n") << args[0];
  }
  // The failure comes before the output is opened, so no empty file is left.
  EXPECT_FALSE(exists("out"));
  EXPECT_EQ(tool({"check", "missing.idx"}).err, "can't open: missing.idx\n");
}

TEST_F(Tool, AnExtractFolderThatIsAFileIsRefusedWithOneLine) {
  write_data("A", text("alpha"));
  // The range is start and end in the converted file: 0x800 is 2048, and 0x805 lies 5 bytes on,
  // the length of "alpha".
  write_index({live("A", 0x800, 0x805)});
  write("d", text("the user's own bytes"));
  for (const auto& args : std::vector<std::vector<std::string>>{{"extract", "--all", "d", "x.idx"},
                                                               {"extract", "-d", "d", "x.idx", "0"}}) {
    const auto r = tool(args);
    // The option is shown on failure, since both runs begin with the same command.
    EXPECT_EQ(r.status, 1) << args[1];
    // The reason is the operating system's own wording, so elsewhere only the status and the
    // untouched file are checked.
    if (!on_windows) {
      EXPECT_EQ(r.err, "honmon: d: Not a directory\n") << args[1];
    }
  }
  EXPECT_EQ(output("d"), text("the user's own bytes"));
}

TEST_F(Tool, NamesAreByteExactInJsonEscapedOnATerminalAndMadeSafeAsFileNames) {
  if (on_windows) GTEST_SKIP() << "a control byte cannot stand in a Windows file name";
  // The name holds a byte that is not valid UTF-8 by itself, 0xE9, and an escape sequence that
  // would clear a terminal.
  const std::string odd = "e\xE9\x1B[2Jx";
  write_data(odd, text("odd bytes"));
  write_index({live(odd, 0x800, 0x809)});
  const auto json = tool({"list", "--json", "x.idx"});
  EXPECT_NE(json.out.find("\"name\": \"e\\u00e9\\u001b[2Jx\""), std::string::npos) << json.out;
  const auto piped = tool({"list", "x.idx"});
  EXPECT_NE(piped.out.find("  " + odd + "  "), std::string::npos) << piped.out;
  const auto all = tool({"extract", "--all", "d", "x.idx"});
  EXPECT_EQ(all.status, 0) << all.err;
  // In a file name only the control byte is replaced, 0x1B by %1B; 0xE9 stays as it is.
  EXPECT_EQ(output("d/000-e\xE9%1B[2Jx"), text("odd bytes"));
  run_options terminal;
  terminal.terminal = true;
  const auto shown = tool({"list", "x.idx"}, terminal);
  // On a terminal the escape byte appears as octal 033, and the harmless rest of the sequence
  // follows as plain text.
  EXPECT_NE(shown.out.find("  e\xE9\\033[2Jx  "), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\x1B'), std::string::npos);
}

TEST_F(Tool, AnEntryIsANumberOrOneLiveEntrysNameAndAnythingElseIsRefused) {
  write_data("A", text("aaa"));
  write_data("B", text("bbb"));
  // Names are compared without regard to letter case, so "b" and "B" clash, and asking for B is
  // ambiguous even though entry 2 is spelled exactly so.
  write_index({live("A", 0x800, 0x803), live("b", 0x803, 0x806), live("B", 0x806, 0x809), not_live("GONE")});
  struct case_ {
    std::string entry, err;
  };
  // With four entries the valid numbers are 0 to 3, so 4 is reported as a number out of range.
  // Twenty nines exceed what 64 bits hold, so that text is not taken as a number and is looked up
  // as a name.
  for (const case_& c : {case_{"B", "honmon: the name B is ambiguous: entries 1, 2; give a number\n"},
                         case_{"gone", "honmon: entry 3 (GONE) is not live: it has no data\n"},
                         case_{"3", "honmon: entry 3 (GONE) is not live: it has no data\n"},
                         case_{"4", "honmon: no entry 4: the index has 4\n"},
                         case_{"C", "honmon: no entry named C\n"},
                         case_{"99999999999999999999", "honmon: no entry named 99999999999999999999\n"}}) {
    const auto r = tool({"extract", "x.idx", c.entry, "out"});
    EXPECT_EQ(r.status, 1) << c.entry;
    EXPECT_EQ(r.err, c.err) << c.entry;
    // The entry is settled before the output is opened, so a refusal creates nothing.
    EXPECT_FALSE(exists("out")) << c.entry;
  }
  EXPECT_EQ(tool({"extract", "x.idx", "a", "-"}).out, "aaa");
  // The number reaches an entry whose name is ambiguous, as the message advises.
  EXPECT_EQ(tool({"extract", "x.idx", "2", "-"}).out, "bbb");

  // A stored name of digits alone is given by its number: "1" is entry 1,
  // not the entry named 1; past the last entry, the name counts.
  write_data("C", text("ccc"));
  // Entry 0 is named 1, entry 1 is C and entry 2 is named 5, so the number 1 and the name 1 point
  // to different entries.
  write_index({live("1", 0x800, 0x803), live("C", 0x803, 0x806), live("5", 0x806, 0x809)}, "digits.idx");
  write_data("5", text("five"));
  write_data("1", text("one"));
  EXPECT_EQ(tool({"extract", "digits.idx", "1", "-"}).out, "ccc");
  // The last number is 2, so 5 can only be a name. The result has 4 bytes although the index gives
  // the entry 3: the data file decides what comes out.
  EXPECT_EQ(tool({"extract", "digits.idx", "5", "-"}).out, "five");
}

TEST_F(Tool, ExtractKeepsTheConvertersGuardAndLock) {
  write_data("A", text("aaa"));
  write_data("b", text("bbb"));
  write_index({live("A", 0x800, 0x803), live("B", 0x803, 0x806)});
  // The data file as stored, not its decoded text, kept to show later that the refused run left it
  // unchanged.
  const bytes data_file = output("A");
  // "B" would be found in place of entry 1's data file "b": made, then
  // removed again.
  for (const std::string& target : {std::string("A"), std::string("x.idx"), std::string("./B")}) {
    // Windows ignores letter case in file names, so there ./B is simply the existing b and the
    // case of a newly made file does not arise.
    if (target == "./B" && on_windows) continue;
    const auto r = tool({"extract", "x.idx", "0", target});
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.err, "refusing to overwrite an input file: " + target + "\n");
  }
  EXPECT_EQ(output("A"), data_file);
  if (!on_windows) {
    // The refusal must also take away the file it made, or the next run would find B as the data
    // file of entry 1.
    EXPECT_FALSE(exists("B"));
  }

  write("out", text("another run's bytes"));
  // This process plays the other run: it holds the lock on the output while the tool is started.
  platform::opened held = open_for_writing("out");
  ASSERT_TRUE(held.handle);
  ASSERT_TRUE(held.handle.try_lock_exclusive());
  const auto locked = tool({"extract", "x.idx", "0", "out"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err, "output file in use by another run: out\n");
  // The old bytes are still there, so the lock is tried before the file is emptied.
  EXPECT_EQ(output("out"), text("another run's bytes"));
  // Ends the hold on the file, so it does not outlast this part of the test.
  held.handle.close();

  if (on_windows) return;  // pseudo-terminals
  run_options terminal;
  terminal.terminal = true;
  const auto r = tool({"extract", "x.idx", "0", "-"}, terminal);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "honmon: refusing to write an entry's bytes to a terminal\n");
}

TEST_F(Tool, FollowsGnuConventionsWithStatusTwoForUsageErrors) {
  struct case_ {
    std::vector<std::string> args;
    std::string err;
  };
  // Errors tied to a command point to that command's help, the rest to the general one. An option
  // is judged per command: --decode belongs to check and is unknown to list. A repeated option is
  // refused whether its value follows it or is joined by =.
  const std::vector<case_> usage_errors{
      {{}, "honmon: no command given\nTry 'honmon --help'.\n"},
      {{"frob"}, "honmon: unknown command: frob\nTry 'honmon --help'.\n"},
      {{"-x"}, "honmon: unknown option: -x\nTry 'honmon --help'.\n"},
      {{"list"}, "honmon: list takes one INDEX\nTry 'honmon list --help'.\n"},
      {{"list", "--decode", "x.idx"}, "honmon: unknown option: --decode\nTry 'honmon list --help'.\n"},
      {{"list", "--json=yes", "x.idx"}, "honmon: --json takes no value\nTry 'honmon list --help'.\n"},
      {{"check", "a.idx", "b.idx"}, "honmon: check takes one INDEX\nTry 'honmon check --help'.\n"},
      {{"extract", "x.idx"}, "honmon: extract takes INDEX, ENTRY and an optional OUTPUT\nTry 'honmon extract --help'.\n"},
      {{"extract", "x.idx", "--all"}, "honmon: missing value after --all\nTry 'honmon extract --help'.\n"},
      {{"extract", "--all", "d", "x.idx", "0"},
       "honmon: extract --all DIR takes one INDEX\nTry 'honmon extract --help'.\n"},
      {{"list", "--json", "x.idx", "--json"}, "honmon: --json given twice\nTry 'honmon list --help'.\n"},
      {{"extract", "--all", "d", "--all=e", "x.idx"}, "honmon: --all given twice\nTry 'honmon extract --help'.\n"},
  };
  for (const case_& c : usage_errors) {
    std::vector<std::string> args = c.args;
    const auto r = tool(args);
    // Status 2 also shows the order of work: this test has not written x.idx yet, so opening it
    // first would have given 1. The first case has no arguments, hence the test before args[0] is
    // read.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  const auto help = tool({"--help"});
  EXPECT_EQ(help.status, 0);
  // A match at position 0 means that the text starts with the usage line; what follows is left
  // free to change.
  EXPECT_EQ(help.out.rfind("usage: honmon COMMAND", 0), 0u) << help.out;
  EXPECT_EQ(tool({"extract", "-h"}).out.rfind("usage: honmon extract INDEX ENTRY [OUTPUT]\n", 0), 0u);
  EXPECT_EQ(tool({"--version"}).out, std::string("honmon ") + HONMON_VERSION_STRING + "\n");

  // "--" ends the options: an index whose name starts with "-".
  write_data("A", text("aaa"));
  write_index({live("A", 0x800, 0x803)}, "-x.idx");
  const auto dashed = tool({"check", "--", "-x.idx"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  // The size is 2048 + 3 = 2051, and a single entry takes the singular.
  EXPECT_EQ(dashed.out, "-x.idx: whole, 1 entry (1 live), 2051 bytes converted\n");
}

}  // namespace
}  // namespace honmon::testing
