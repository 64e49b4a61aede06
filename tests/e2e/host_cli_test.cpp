// The command-line host's conventions, as its neighbours among archive tools keep them: help on
// standard output with exit 0, the versions, errors on standard error with the documented exit
// codes, output that cannot be written reported as such.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/archive_maker.h"
#include "tests/support/host_run.h"

namespace {

using namespace testsupport;

#ifdef _WIN32
// Without a module option rarhost names the module file and the system's library search finds it
// beside the program.
constexpr char kDefaultModule[] = "rarparser.dll";
// Both names coincide here, because the default is a bare file name and not a path.
constexpr char kModuleFile[] = "rarparser.dll";
#else
// The version and info tests compare this text exactly, so the macro must spell the path just as
// rarhost prints it; another spelling of the same file would fail them.
constexpr char kDefaultModule[] = RARPARSER_PATH;
// The bare name is what the version line and the first component show, even where the default
// above is a path.
constexpr char kModuleFile[] = "rarparser.so";
#endif

// gtest builds a new fixture object for each test, so files and archives made in one test are not
// seen by the next.
class HostCliTest : public ::testing::Test {
 protected:
  // Must stay declared before work, whose initializer uses it: members are initialized in the
  // order of their declaration.
  TempDir dir;
  fs::path work = dir / "in";

  // a.txt (stored) and b.bin (300,000 bytes, stored).
  fs::path archive() {
    writeFile(work, "a.txt", "alpha\n");
    std::string bytes(300000, '\0');
    // The i / 251 term shifts the pattern by one every 251 bytes, so it does not simply repeat
    // every 256. Byte 251 is 1757 + 1 = 1758, whose low eight bits are 222.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    writeFile(work, "b.bin", bytes);
    // The order of the members fixes their indices: a.txt is item 0 and b.bin item 1, which the
    // tests below rely on. Storing keeps the 300,000 bytes at full size in the archive, so a cut
    // of known length lands inside them.
    return makeRar(work, dir / "sample.rar", RarOptions{.members = {"a.txt", "b.bin"}, .store = true});
  }
};

TEST_F(HostCliTest, HelpInEveryFormGoesToStandardOutputWithExitZero) {
  const HostRun help = runRarhost(dir.path(), {"--help"});
  // A failed run stops the test here, since the text searches below would otherwise add a failure
  // for each missing phrase.
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.err, "");
  for (const char* text : {"Usage: rarhost [OPTIONS]", "--module PATH", "-V,--version",
                           "Exit status:", "  3  the output cannot be written"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << " in:\n" << help.out;
  }
  // Every command, its summary starting in one column.
  size_t column = std::string::npos;
  for (const char* command : {"extract", "filelist", "help", "info", "list", "scan"}) {
    // The blank at the end keeps a command from matching a longer word that begins the same way,
    // and the newline sought before it ties the match to the start of a line.
    const std::string prefix = std::string("  ") + command + " ";
    const size_t at = help.out.find("\n" + prefix);
    ASSERT_NE(at, std::string::npos) << command << " in:\n" << help.out;
    // The search starts just behind the prefix: for "list" the prefix has 7 characters, so it
    // begins 8 after the newline at `at` and stops at the first letter of the summary.
    const size_t summary = help.out.find_first_not_of(' ', at + 1 + prefix.size());
    // The first command sets the column and the others are held against it, so the layout may move
    // as a whole without a change here. It is counted from the newline, not from the first
    // character of the line.
    if (column == std::string::npos) column = summary - at;
    EXPECT_EQ(summary - at, column) << command;
  }
  // The short option and the command must give the very same text as --help, so a change to one
  // form alone fails here.
  EXPECT_EQ(runRarhost(dir.path(), {"-h"}).out, help.out);
  EXPECT_EQ(runRarhost(dir.path(), {"help"}).out, help.out);

  const HostRun listHelp = runRarhost(dir.path(), {"help", "list"});
  EXPECT_EQ(listHelp.status, 0);
  EXPECT_NE(listHelp.out.find("Usage: rarhost list [OPTIONS] ARCHIVE"), std::string::npos) << listHelp.out;
  // Help asked for before or after the command's name has to be identical too.
  EXPECT_EQ(runRarhost(dir.path(), {"list", "--help"}).out, listHelp.out);
  EXPECT_NE(runRarhost(dir.path(), {"scan", "-h"}).out.find("--jobs N"), std::string::npos);
}

TEST_F(HostCliTest, VersionNamesTheModuleAndTheUnrarLibrary) {
  const HostRun run = runRarhost(dir.path(), {"--version"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  // An assertion and not an expectation, because the lines are indexed up to 3 below.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], "rarhost 7.2402.8818");
  EXPECT_EQ(lines[1], std::string("parser module ") + kDefaultModule);
  // The module writes the numbers differently from the host: 8818 follows as a build after a third
  // number of 0. Both lines have to be updated when the version changes.
  EXPECT_EQ(lines[2], std::string(kModuleFile) + " 7.2402.0 build 8818");
  // The rest of the line is left open, so a different library version does not fail the test.
  EXPECT_TRUE(lines[3].starts_with("UnRAR ")) << lines[3];
  EXPECT_EQ(runRarhost(dir.path(), {"-V"}).out, run.out);
}

TEST_F(HostCliTest, BadCommandLinesExitTwoWithTheReasonOnStandardError) {
  const struct {
    std::vector<std::string> args;
    // Sought as a part of standard error, so a row can hold just the words that matter and leave
    // out what is printed around them.
    const char* message;
  } cases[] = {
      {{}, "usage: rarhost [OPTIONS] COMMAND [ARGUMENTS]"},
      {{"frobnicate"}, "rarhost: unknown command 'frobnicate'"},
      {{"--frobnicate"}, "rarhost: unknown option '--frobnicate'"},
      {{"--module"}, "--module: 1 required PATH missing"},
      {{"info", "extra"}, "rarhost info: info takes no arguments"},
      {{"help", "frobnicate"}, "no command 'frobnicate'"},
      {{"scan"}, "rarhost scan: PATH is required"},
      {{"scan", "--jobs", "0", "."}, "--jobs: the number of jobs is from 1 to 256, not 0"},
      {{"scan", "--jobs", "many", "."}, "rarhost scan: --jobs: 'many' is not a number"},
      {{"scan", "--jobs", "-3", "."}, "--jobs: '-3' is not a number"},
      {{"extract", "x.rar", "1", "-o"}, "rarhost extract: --output: 1 required FILE missing"},
  };
  for (const auto& c : cases) {
    // The empty row is handled first because args[0] does not exist there. At most two words are
    // shown, so the three --jobs rows share the trace "scan --jobs" and are told apart by the
    // error text printed with a failure.
    SCOPED_TRACE(c.args.empty() ? "(nothing)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const HostRun run = runRarhost(dir.path(), c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A program reading standard output must not mistake a usage message for a result.
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(HostCliTest, InfoJsonCarriesTheDescriptorAndTheComponents) {
  const HostRun run = runRarhost(dir.path(), {"info", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole of standard output has to be one JSON document; any extra text makes parse throw,
  // which fails the test.
  const nlohmann::json info = nlohmann::json::parse(run.out);
  EXPECT_EQ(info["module"], kDefaultModule);
  EXPECT_EQ(info["identity"], "RAR");
  EXPECT_EQ(info["type"], 290);
  EXPECT_EQ(info["entry_points"], 12);
  // Arrays compare element by element, so the order of the signatures counts as well as their
  // bytes.
  EXPECT_EQ(info["signatures"],
            nlohmann::json({"52 45 7E 5E", "52 61 72 21 1A 07 00", "52 61 72 21 1A 07 01"}));
  // Checked before the indexing below, which does no bounds check on a const array.
  ASSERT_EQ(info["components"].size(), 2u);
  EXPECT_EQ(info["components"][0]["name"], kModuleFile);
  // The module itself has no parent, shown as JSON null and not as a missing key or a number.
  EXPECT_EQ(info["components"][0]["parent"], nullptr);
  EXPECT_EQ(info["components"][1]["name"], "UnRAR");
  // The number matches the place of the module's own entry in this array, so the order of the two
  // components matters.
  EXPECT_EQ(info["components"][1]["parent"], 0);
}

TEST_F(HostCliTest, OutputThatCannotBeWrittenFailsWithTheSystemsReason) {
  const std::string path = archive().string();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", path},
                                               {"list", "--json", path},
                                               {"extract", path, "1"},
                                               {"filelist", path},
                                               {"info"}}) {
    // The first and last words suffice to tell the rows apart, though both list rows read alike.
    SCOPED_TRACE(args.front() + " ... " + args.back());
    const HostRun run = runRarhost(dir.path(), args, kUnwritableOutput);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(namesUnwritableReason(run.err)) << run.err;
    // One line means that a failed write is not reported a second time when the program ends.
    EXPECT_EQ(linesOf(run.err).size(), 1u) << "one message: " << run.err;
  }
}

TEST_F(HostCliTest, ArchivesThatCannotBeReadAreToldApart) {
  // Writes a.txt into work as a side effect, which the archive with encrypted headers below packs
  // again.
  const fs::path good = archive();
  const UnreadableFile unreadable(dir.path());
  writeFile(dir.path(), "text.rar", "Rar is what this file is not\n");
  const fs::path hidden =
      makeRar(work, dir / "hidden.rar", RarOptions{.members = {"a.txt"}, .headerPassword = "pw"});
  // The first item's data cut off: its header promises more than the file holds.
  const std::string whole = readFile(good);
  // b.bin is stored, so taking 200,000 bytes off the end leaves a.txt, the header of b.bin and
  // roughly 100,000 of its 300,000 data bytes.
  writeFile(dir.path(), "cut.rar", whole.substr(0, whole.size() - 200000));
  const struct {
    std::string archive;
    std::string message;
  } cases[] = {
      {"text.rar", "text.rar: not a RAR archive"},
      {unreadable.path(), std::string(": cannot be read: ") + UnreadableFile::kReason},
      {"hidden.rar", "hidden.rar: the archive's headers are encrypted (no password is supplied)"},
      {"missing.rar", "missing.rar: no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    // The short names in the table are found because rarhost runs with the test's folder as its
    // working directory.
    const HostRun run = runRarhost(dir.path(), {"list", c.archive});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The uncut archive is listed without trouble, so the failure of the cut copy comes from the cut
  // and not from the way the archive was made.
  const HostRun intact = runRarhost(dir.path(), {"list", good.string()});
  EXPECT_EQ(intact.status, 0) << intact.err;
  // The headers of a cut archive are whole: only reading the data finds the cut.
  const HostRun cut = runRarhost(dir.path(), {"scan", "--json", "cut.rar"});
  EXPECT_EQ(cut.status, 1) << cut.err;
  // The index and name show that a.txt, item 0, was passed without complaint before the cut was
  // met.
  EXPECT_NE(cut.err.find("cut.rar: item 1 (b.bin) cannot be extracted: "), std::string::npos) << cut.err;
  // Standard output still has to be valid JSON when the run fails, with the reason in its error
  // field beside the message on standard error.
  EXPECT_TRUE(
      nlohmann::json::parse(cut.out)["error"].get<std::string>().starts_with("incomplete or damaged: "))
      << cut.out;
}

TEST_F(HostCliTest, LinksExtractWithANote) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so what follows is still compiled here but does not run.
  GTEST_SKIP() << "mingw's std::filesystem makes no symbolic links (create_symlink is not implemented)";
#endif
  writeFile(work, "a.txt", "alpha\n");
  makeSymlink(work, "link", "a.txt");
  // The links option has rar store the link itself; the member order makes it item 1, the index
  // extracted below.
  const std::string path =
      makeRar(work, dir / "link.rar", RarOptions{.members = {"a.txt", "link"}, .store = true, .links = true})
          .string();
  const HostRun list = runRarhost(dir.path(), {"list", "--json", path});
  ASSERT_EQ(list.status, 0) << list.err;
  const std::vector<std::string> lines = linesOf(list.out);
  // One JSON object per line, so two lines mean two items; the second is parsed next.
  ASSERT_EQ(lines.size(), 2u) << list.out;
  const nlohmann::json link = nlohmann::json::parse(lines[1]);
  ASSERT_EQ(link["path"], "link");
  ASSERT_EQ(link["kind"], "symbolic_link") << lines[1];

  const HostRun run = runRarhost(dir.path(), {"extract", path, "1", "-o", "link.out"});
  // The note is no error: the exit code stays 0 although no link appears on disk.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("rarhost: note: item 1 (link) is a symbolic link: no link is made"),
            std::string::npos)
      << run.err;
}

// A file copy (rar -oi) delivers the content of the item it refers to: complete, it needs no note.
TEST_F(HostCliTest, ACompleteFileCopyExtractsWithoutANote) {
  std::string bytes(5000, '\0');
  // The two files get the same bytes, since rar writes a reference only for identical content.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 7);
  writeFile(work, "one.bin", bytes);
  writeFile(work, "two.bin", bytes);
  // The 1 lowers rar's minimum size for such references; its default of 64 KB would pass over
  // files of 5,000 bytes and store both in full.
  const std::string path = makeRar(work, dir / "copies.rar",
                                   RarOptions{.members = {"one.bin", "two.bin"}, .extraSwitches = {"-oi:1"}})
                               .string();
  const HostRun list = runRarhost(dir.path(), {"list", "--json", path});
  ASSERT_EQ(list.status, 0) << list.err;
  const std::vector<std::string> lines = linesOf(list.out);
  ASSERT_EQ(lines.size(), 2u) << list.out;
  // Proves that rar really made a reference; without it the extraction below would pass on two
  // ordinary files and show nothing.
  EXPECT_EQ(nlohmann::json::parse(lines[1])["kind"], "file_copy") << lines[1];

  const HostRun run = runRarhost(dir.path(), {"extract", path, "1", "-o", "two.out"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "a complete copy needs no note";
  // Compared inside EXPECT_TRUE so that a mismatch does not print 5,000 binary bytes.
  EXPECT_TRUE(readFile(dir / "two.out") == bytes);
}

TEST_F(HostCliTest, FoldersExtractWithANote) {
  const std::string path = archive().string();
  // A folder item, which the walk passes but an index reaches.
  fs::create_directories(work / "folder");
  // Relies on the a.txt that archive() has just written into work. The folder comes second and so
  // has index 1.
  const fs::path withFolder = makeRar(work, dir / "folder.rar", RarOptions{.members = {"a.txt", "folder"}});
  const HostRun folder = runRarhost(dir.path(), {"extract", withFolder.string(), "1", "-o", "folder.out"});
  EXPECT_EQ(folder.status, 0) << folder.err;
  EXPECT_NE(folder.err.find("rarhost: note: item 1 (folder) is a folder"), std::string::npos) << folder.err;

  // The counterpart: an ordinary file must stay silent, or a note printed for every item would
  // satisfy the check above.
  const HostRun plain = runRarhost(dir.path(), {"extract", path, "0", "-o", "a.out"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "") << "a file of its own needs no note";
}

}  // namespace
