// tsan: unrar_first_use_test
// What the UnRAR library sets up on first use (the decryption tables every open makes a decryptor
// for, the RAR 2.9 distance tables, BLAKE2's constants, the copy of the umask it reads by changing
// it) is set up once, however many threads come first at the same moment: each test case runs in a
// process of its own, so here the first use is the concurrent one. Under ThreadSanitizer any such
// set-up that is not made safe is reported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <latch>
#include <string>
#include <thread>
#include <unrar/dll.hpp>
#include <vector>

#include "tests/support/archive_maker.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr int kThreads = 8;

struct TestRun {
  int opened = -1;  // the open result
  int items = 0;
  int failures = 0;  // items whose test did not succeed
  bool operator==(const TestRun&) const = default;
};

// Every item of the archive tested (decoded, its checksum compared).
TestRun testArchive(const fs::path& archive) {
  std::string name = archive.string();
  RAROpenArchiveDataEx open{};
  open.ArcName = name.data();
  open.OpenMode = RAR_OM_EXTRACT;
  HANDLE handle = RAROpenArchiveEx(&open);
  TestRun run;
  run.opened = static_cast<int>(open.OpenResult);
  if (handle == nullptr) return run;
  RARHeaderDataEx header{};
  while (RARReadHeaderEx(handle, &header) == ERAR_SUCCESS) {
    ++run.items;
    if (RARProcessFile(handle, RAR_TEST, nullptr, nullptr) != ERAR_SUCCESS) ++run.failures;
  }
  RARCloseArchive(handle);
  return run;
}

TEST(UnrarFirstUse, ThreadsThatUseTheLibraryFirstAllAtOnceGetSoundResultsAndLeaveTheUmask) {
  TempDir work;
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + " of the first use\n";
  writeFile(work.path(), "blake/text.txt", text);
  RarOptions blake;
  blake.members = {"blake"};
  blake.extraSwitches = {"-r", "-htb"};  // BLAKE2 checksums
  const std::vector<fs::path> archives = {
      testDataFile("rar3-solid.rar"),                // RAR 2.9 compression
      testDataFile("robust/rar3-readonly-win.rar"),  // Windows attributes, converted through the umask
      makeRar(work.path(), "blake.rar", blake),
  };

  const mode_t unusualMask = 0027;
  const mode_t hostMask = ::umask(unusualMask);
  std::vector<std::vector<TestRun>> runs(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Each thread in another order, so that every archive has first users on several threads.
      for (size_t i = 0; i < archives.size(); ++i)
        runs[t].push_back(testArchive(archives[(i + t) % archives.size()]));
    });
  }
  for (std::thread& thread : threads) thread.join();
  const mode_t maskAfter = ::umask(hostMask);
  EXPECT_EQ(unusualMask, maskAfter) << "the library left the process another umask";

  for (size_t a = 0; a < archives.size(); ++a) {
    const TestRun alone = testArchive(archives[a]);
    EXPECT_EQ(ERAR_SUCCESS, alone.opened) << archives[a];
    EXPECT_GT(alone.items, 0) << archives[a];
    EXPECT_EQ(0, alone.failures) << archives[a];
    for (int t = 0; t < kThreads; ++t) {
      const size_t at = (a + archives.size() - static_cast<size_t>(t) % archives.size()) % archives.size();
      EXPECT_EQ(alone, runs[t][at]) << archives[a] << " on thread " << t;
    }
  }
}

}  // namespace
