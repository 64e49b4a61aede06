// An item extracted to a target of about 300 characters, written with '/', with '\' (Windows) or
// relative to the current folder: the module makes the host's path absolute and normalised before
// the long path form, so every form reaches the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

// Restores the current folder on scope exit.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& to) : saved_(fs::current_path()) { fs::current_path(to); }
  ~CurrentFolder() { fs::current_path(saved_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path saved_;
};

// A path beyond 260 characters, as the test's own file calls can open it on Windows.
fs::path openable(fs::path path) {
#ifdef _WIN32
  return fs::path(L"\\\\?\\" + path.make_preferred().wstring());
#else
  return path;
#endif
}

std::string withSlashes(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

TEST(LongTarget, ThreeHundredCharactersWithEitherSeparatorOrRelativeReachTheFile) {
  TempDir dir;
  writeFile(dir / "in", "item.txt", "long target\n");
  RarOptions options;
  options.members = {"item.txt"};
  const fs::path archive = makeRar(dir / "in", "item.rar", options);

  std::string relative;
  for (int i = 0; i < 5; ++i) relative += std::string(50, static_cast<char>('a' + i)) + "/";
  fs::create_directories(openable(dir / "out" / relative));
  const std::string leaf = std::string(30, 'z') + ".txt";
  const fs::path target = dir / "out" / relative / leaf;
  const std::string absolute = (dir.path() / "out").string() + "/" + relative + leaf;
  ASSERT_GE(absolute.size(), 300u);

  struct Form {
    const char* what;
    std::string path;
  };
  std::vector<Form> forms = {
      {"with '/'", withSlashes(absolute)},
      {"relative", "out/" + relative + leaf},
      {"relative with . and ..", "./out/" + relative + "../" + std::string(50, 'e') + "/./" + leaf},
  };
#ifdef _WIN32
  std::string backslashed = absolute;
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  forms.push_back({"with '\\'", backslashed});
#endif
  CurrentFolder inDir(dir.path());
  HostContainer container(archive.string());
  ASSERT_TRUE(container);
  auto record = makeRecordEx();
  ASSERT_EQ(descriptor().getFirst(container.handle(), &record->info), 0);
  for (const Form& form : forms) {
    EXPECT_EQ(descriptor().extractToFile(container.handle(), &record->info, form.path.c_str()), 0)
        << form.what;
    EXPECT_EQ(readFile(openable(target)), "long target\n") << form.what;
    fs::remove(openable(target));
  }
}

}  // namespace
