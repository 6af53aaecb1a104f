// The real binaries against what another user, or a slip of the user's own,
// could turn them to: links planted under the names the programs make,
// links that lead nowhere given as outputs, and a standard output that
// writes into the set.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/converter_fixture.hpp"
#include "support/system.hpp"

namespace honmon::testing {
namespace {

namespace fs = std::filesystem;

class SecondUser : public ConverterTest {
 protected:
  program_result tool(const std::vector<std::string>& args, run_options options = {}) const {
    options.working_directory = dir.path().string();
    return run_program(tool_path(), args, options);
  }
  program_result pack(const std::vector<std::string>& args) const {
    run_options options;
    options.working_directory = dir.path().string();
    return run_program(packer_path(), args, options);
  }
  // A folder anyone may write in, as /tmp is, holding a link another user
  // planted under each of `names`: the first to an existing file of the
  // victim's, the others to files of the victim's that are not there.
  void plant_links(const std::string& folder, const std::vector<std::string>& names) const {
    fs::create_directories(dir.path() / folder);
    fs::permissions(dir.path() / folder, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directories(dir.path() / "victim");
    write("victim/precious.txt", text("precious"));
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string target = i == 0 ? "precious.txt" : "new" + std::to_string(i);
      fs::create_symlink(fs::path("..") / "victim" / target, dir.path() / folder / names[i]);
    }
  }
  // The victim's folder as it was: its one file, untouched.
  void expect_victim_untouched() const {
    EXPECT_EQ(output("victim/precious.txt"), text("precious"));
    EXPECT_EQ(names_in("victim"), std::vector<std::string>{"precious.txt"});
  }
  void expect_regular_file(const std::string& name, const std::string& content) const {
    EXPECT_FALSE(fs::is_symlink(dir.path() / name)) << name;
    EXPECT_EQ(output(name), text(content)) << name;
  }
};

TEST_F(SecondUser, ALinkPlantedUnderANameTheProgramsMakeIsReplacedNeverFollowed) {
  HONMON_SKIP_UNLESS_POSIX("symbolic links in a sticky folder");
  write_data("binding.dat", text("binding"));
  write_data("STARS.DAT", text("stars"));
  write_index({live("BINDING.DAT", 0x800, 0x807), live("STARS.DAT", 0x807, 0x80c)});

  // honmon extract --all DIR.
  plant_links("shared", {"000-BINDING.DAT", "001-STARS.DAT"});
  const auto all = tool({"extract", "--all", "shared", "x.idx"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out + all.err, "");
  expect_victim_untouched();
  expect_regular_file("shared/000-BINDING.DAT", "binding");
  expect_regular_file("shared/001-STARS.DAT", "stars");

  // honmon extract without OUTPUT, in the current folder.
  fs::create_symlink(fs::path("victim") / "precious.txt", dir.path() / "001-STARS.DAT");
  const auto one = tool({"extract", "x.idx", "1"});
  EXPECT_EQ(one.status, 0) << one.err;
  expect_victim_untouched();
  expect_regular_file("001-STARS.DAT", "stars");

  // honmonpack's data files beside its index.
  write("in.txt", text("packed"));
  plant_links("packed", {"A.DAT", "B.DAT"});
  const auto packed = pack({"--index", "packed/i.idx", "A.DAT=in.txt", "B.DAT=in.txt"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  expect_victim_untouched();
  EXPECT_FALSE(fs::is_symlink(dir.path() / "packed/A.DAT"));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "packed/B.DAT"));
  const auto taken = tool({"extract", "packed/i.idx", "B.DAT", "-"});
  EXPECT_EQ(taken.out, "packed");
}

TEST_F(SecondUser, ANameTheProgramsMakeThatIsAnInputIsNeverRemoved) {
  // The set's folder as the DIR of --all, where entry 1's stored name is
  // what --all makes of entry 0: the data file must stay.
  write_data("000-A", text("entry one"));
  write_data("A", text("entry zero"));
  write_index({live("A", 0x800, 0x80a), live("000-A", 0x80a, 0x813)});
  const auto before = output("000-A");
  const auto r = tool({"extract", "--all", ".", "x.idx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("refusing to overwrite an input file: ", 0), 0u) << r.err;
  ASSERT_TRUE(exists("000-A"));
  EXPECT_EQ(output("000-A"), before);
}

TEST_F(SecondUser, AnOutputThatIsALinkLeadingNowhereIsRefusedNotFollowed) {
  HONMON_SKIP_UNLESS_POSIX("symbolic links");
  write_data("A", text("aaa"));
  write_index({live("A", 0x800, 0x803)});
  fs::create_directories(dir.path() / "victim");
  fs::create_symlink(fs::path("victim") / "new", dir.path() / "out");
  const auto converted = convert("x.idx", "out");
  EXPECT_EQ(converted.status, 1);
  EXPECT_EQ(converted.err, "can't open: out\n");
  const auto extracted = tool({"extract", "x.idx", "0", "out"});
  EXPECT_EQ(extracted.status, 1);
  EXPECT_EQ(extracted.err, "can't open: out\n");
  write("in.txt", text("packed"));
  const auto packed = pack({"--index", "out", "A.DAT=in.txt"});
  EXPECT_EQ(packed.status, 1);
  EXPECT_EQ(packed.err, "honmonpack: out: File exists\n");
  EXPECT_FALSE(exists("A.DAT"));  // made by the run, and removed again
  EXPECT_TRUE(names_in("victim").empty());
  // A link to a file that is there is the user's own choice, and followed.
  write("victim/new", text("old"));
  EXPECT_EQ(tool({"extract", "x.idx", "0", "out"}).status, 0);
  EXPECT_EQ(output("victim/new"), text("aaa"));
}

TEST_F(SecondUser, NoCommandOfHonmonWritesItsStandardOutputIntoTheSet) {
  // ">> x.idx" or ">> binding.dat" would change the set that is being
  // listed, checked or extracted from; B lies past a missing data file.
  write_data("binding.dat", text("binding"));
  write_data("B", text("bbb"));
  const std::vector<index_record> whole{live("BINDING.DAT", 0x800, 0x807), live("B", 0x807, 0x80a)};
  const std::vector<std::vector<std::string>> commands{
      {"list", "x.idx"},     {"list", "--json", "x.idx"},      {"check", "x.idx"}, {"check", "--decode", "x.idx"},
      {"check", "--json", "x.idx"}, {"extract", "x.idx", "0", "-"}, {"extract", "x.idx", "B", "-"},
      {"sum", "x.idx"}};
  for (const bool damaged : {false, true}) {
    std::vector<index_record> records = whole;
    if (damaged) records.insert(records.begin() + 1, live("MISSING", 0x807, 0x807));
    write_index(records);
    for (const auto& command : commands) {
      for (const char* input : {"x.idx", "binding.dat", "B"}) {
        SCOPED_TRACE(command[0] + " " + command[1] + " >> " + input + (damaged ? ", damaged" : ""));
        const auto before = output(input);
        run_options options;
        options.stdout_file = at(input);
        const auto r = tool(command, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "refusing to overwrite an input file: standard output\n");
        EXPECT_EQ(output(input), before);
      }
    }
  }
}

}  // namespace
}  // namespace honmon::testing
