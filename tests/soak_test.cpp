// tsan: soak_test
// A bounded soak: 16 threads each run whole jobs (create, walk, item information, extraction of every
// item to a stream and to a file, the list page, destroy) on test-data and made archives, for
// RARPARSER_SOAK_SECONDS (5 by default, 60 in a ThreadSanitizer build), with the log on for the
// middle third of the run. Every job must equal the single-threaded reference of its archive; the
// resident size after the warm-up must stay put.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/linked_module.h"
#include "tests/support/archive_maker.h"
#include "tests/support/module_job.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using testjob::JobResult;

#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultSeconds = 60;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kDefaultSeconds = 60;
#else
constexpr int kDefaultSeconds = 5;
#endif
#else
constexpr int kDefaultSeconds = 5;
#endif

constexpr int kThreads = 16;

int soakSeconds() {
  const char* text = std::getenv("RARPARSER_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : kDefaultSeconds;
  return seconds > 0 ? seconds : kDefaultSeconds;
}

const ViewerInfo& api() { return testsupport::linkedModule(); }

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef SOAK_ADDRESS_SANITIZER
extern "C" void __sanitizer_purge_allocator();
#endif

// Resident and peak resident size of the process in KiB. Under AddressSanitizer freed memory waits
// in a quarantine that fills for as long as the run allocates (the faster the jobs, the later it is
// full): emptied before each reading, so that the resident size is what the module holds.
int64_t statusField(const char* field) {
#ifdef SOAK_ADDRESS_SANITIZER
  __sanitizer_purge_allocator();
#endif
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
  }
  return -1;
}

std::atomic<int64_t> loggedLines{0};
void countLine(const char*) { loggedLines.fetch_add(1, std::memory_order_relaxed); }

void setLogger(LogLineCallback callback) {
  LoggerSetup setup{callback};
  api().setLogger(&setup);
}

std::vector<fs::path> soakArchives(const fs::path& work) {
  std::vector<fs::path> archives;
  for (const char* name : {"rar3-solid.rar", "test_read_format_rar.rar", "unicode.rar", "rar5-psw.rar",
                           "rar5-symlink-unix.rar", "robust/rar3-subdirs.rar", "robust/rar5-solid-qo.rar",
                           "robust/rar5-dups.rar", "hostile/rar5-huge-size.rar"}) {
    archives.push_back(testDataFile(name));
  }
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "soak line " + std::to_string(i) + "\n";
  writeFile(work, "made/text.txt", text);
  writeFile(work, "made/sub/one.bin", std::string(70000, '\x01'));
  writeFile(work, "made/sub/two.txt", "two\n");
  RarOptions plain;
  plain.members = {"made"};
  plain.extraSwitches = {"-r"};
  archives.push_back(makeRar(work, "plain.rar", plain));
  RarOptions solid = plain;
  solid.solid = true;
  archives.push_back(makeRar(work, "solid.rar", solid));
  return archives;
}

// The system's shared UnRAR library converts header times with localtime(), one buffer for the
// whole process: under load another thread's conversion can overwrite an item's date. The library
// built from source for the module has thread-safe conversions (and is linked in statically).
bool sharedLibraryWithProcessWideTime() {
  void* symbol = ::dlsym(RTLD_DEFAULT, "RAROpenArchiveEx");
  Dl_info info{};
  if (symbol == nullptr || ::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return false;
  return std::strstr(info.dli_fname, "libunrar.so") != nullptr;
}

TEST(Soak, SixteenThreadsOfWholeJobsMatchTheSingleThreadedReference) {
  if (sharedLibraryWithProcessWideTime()) {
    GTEST_SKIP() << "pending the UnRAR library built from source: the shared libunrar converts header "
                    "times with localtime(), which races between threads";
  }
  TempDir work;
  const std::vector<fs::path> archives = soakArchives(work.path());
  std::vector<JobResult> references;
  for (const fs::path& archive : archives) {
    references.push_back(testjob::runJob(api(), archive.string(), work.path()));
    ASSERT_TRUE(references.back().created) << archive;
  }

  const auto duration = std::chrono::seconds(soakSeconds());
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + duration;
  std::atomic<int64_t> jobs{0}, calls{0}, mismatches{0};
  std::atomic<bool> stop{false};
  std::vector<std::string> firstMismatch(kThreads);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const fs::path out = work / ("out" + std::to_string(t));
      fs::create_directories(out);
      std::mt19937 generator(static_cast<uint32_t>(t) * 7919u + 1);
      while (!stop.load(std::memory_order_relaxed)) {
        const size_t which = generator() % archives.size();
        testjob::JobOptions options;
        options.toFile = generator() % 2 == 0;
        JobResult result = testjob::runJob(api(), archives[which].string(), out, options);
        jobs.fetch_add(1, std::memory_order_relaxed);
        calls.fetch_add(result.calls, std::memory_order_relaxed);
        const JobResult& want = references[which];
        bool same = result.created == want.created && result.walk == want.walk &&
                    result.items.size() == want.items.size() && result.exceptions.empty();
        for (size_t i = 0; same && i < result.items.size(); ++i) {
          testjob::ItemResult expected = want.items[i];
          if (!options.toFile) {
            expected.toFile = -1;
            expected.fileExists = false;
            expected.fileHash = 0;
          }
          same = expected == result.items[i];
        }
        if (!same && mismatches.fetch_add(1) == 0) {
          std::string walkDiff;
          for (size_t i = 0; i < std::max(result.walk.size(), want.walk.size()); ++i) {
            const std::string got = i < result.walk.size() ? result.walk[i] : "-";
            const std::string wanted = i < want.walk.size() ? want.walk[i] : "-";
            if (got != wanted)
              walkDiff += "walk step " + std::to_string(i) + ": '" + got + "' for '" + wanted + "'\n";
          }
          firstMismatch[t] = walkDiff + archives[which].string() + ":\n" + testjob::describe(result) +
                             "\nwanted:\n" + testjob::describe(want);
        }
      }
    });
  }

  // The log on for the middle third; the resident size read after the warm-up and at the end.
  int64_t warmRss = -1;
  bool logOn = false;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (warmRss < 0 && elapsed > duration / 10) warmRss = statusField("VmRSS:");
    const bool wantLog = elapsed > duration / 3 && elapsed < 2 * duration / 3;
    if (wantLog != logOn) {
      setLogger(wantLog ? &countLine : nullptr);
      logOn = wantLog;
    }
  }
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  if (logOn) setLogger(nullptr);
  const int64_t endRss = statusField("VmRSS:");
  const int64_t peakRss = statusField("VmHWM:");

  std::printf(
      "soak: %d threads, %lld s, %lld jobs, %lld entry-point calls, %lld log lines; RSS %lld KiB after "
      "warm-up, %lld KiB at the end, peak %lld KiB\n",
      kThreads, static_cast<long long>(duration.count()), static_cast<long long>(jobs.load()),
      static_cast<long long>(calls.load()), static_cast<long long>(loggedLines.load()),
      static_cast<long long>(warmRss), static_cast<long long>(endRss), static_cast<long long>(peakRss));
  EXPECT_EQ(0, mismatches.load());
  for (const std::string& text : firstMismatch) {
    if (!text.empty()) ADD_FAILURE() << text;
  }
  EXPECT_GT(jobs.load(), kThreads);
  EXPECT_GT(loggedLines.load(), 0);
  // Growth past the warm-up would be a leak or an unbounded cache: allow allocator slack only.
  EXPECT_LT(endRss, warmRss + 64 * 1024) << "resident size grew from " << warmRss << " KiB";
}

}  // namespace
