/*
 * Runs each archive once on the calling thread to get a reference result, then lets the worker
 * threads repeat jobs on randomly picked archives and compare each result with the reference of
 * the same index. Meanwhile the calling thread keeps the time, switches the log and samples the
 * resident size. The archive and reference lists are complete before the first worker starts and
 * are only read after that, so they need no lock; the counters that workers share are atomic.
 */
#include "tests/support/soak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "tests/support/archive_maker.h"
#include "tests/support/module_job.h"

namespace testsoak {

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using testjob::JobResult;

// Which sanitizer the build has, under GCC's and clang's spellings alike.
#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define SOAK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SOAK_THREAD_SANITIZER 1
#endif
#endif
#ifdef SOAK_ADDRESS_SANITIZER
extern "C" void __sanitizer_purge_allocator();
#endif

// A field of /proc/self/status in KiB (VmRSS:, VmHWM:). Under AddressSanitizer freed memory waits in
// a quarantine that fills for as long as the run allocates (the faster the jobs, the later it is
// full): emptied before each reading, so that the resident size is what the module holds.
int64_t statusField(const char* field) {
#ifdef SOAK_ADDRESS_SANITIZER
  __sanitizer_purge_allocator();
#endif
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The field must start the line. atoll skips the blanks after it and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120. The -1 below means that the file or the field is absent.
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
  }
  return -1;
}

// Global because the log callback is a plain function with no state of its own. Relaxed counting
// is enough, as no other data is published through this number.
std::atomic<int64_t> loggedLines{0};
void countLine(const char*) { loggedLines.fetch_add(1, std::memory_order_relaxed); }

void setLogger(const ViewerInfo& api, LogLineCallback callback) {
  LoggerSetup setup{callback};
  api.setLogger(&setup);
}

// The made archives and their source files lie under `work`, which has to outlive every job that
// reads them. The position in the returned list is also the index of the archive's reference.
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
  // The same members as the plain archive, so the two differ in the solid switch and not in
  // content.
  RarOptions solid = plain;
  solid.solid = true;
  archives.push_back(makeRar(work, "solid.rar", solid));
  // An item of many compressed blocks, which the library could decode on threads of its own.
  std::mt19937_64 words(2027);
  std::string large;
  while (large.size() < (1u << 20))
    large += "word" + std::to_string(words() % 5000) + (words() % 9 ? " " : "\n");
  writeFile(work, "large/large.txt", large);
  RarOptions blocks;
  blocks.members = {"large"};
  blocks.extraSwitches = {"-r"};
  archives.push_back(makeRar(work, "blocks.rar", blocks));
  return archives;
}

// Compares a job with its reference. A job that skipped the extraction to files is held against a
// reference whose file fields are put back to their defaults, since the reference run did write
// files.
bool sameJob(const JobResult& result, const JobResult& want, bool toFile) {
  if (result.created != want.created || result.walk != want.walk ||
      result.items.size() != want.items.size() || !result.exceptions.empty())
    return false;
  for (size_t i = 0; i < result.items.size(); ++i) {
    // A copy, because the reference is shared by all threads and must stay as it is.
    testjob::ItemResult expected = want.items[i];
    if (!toFile) {
      expected.toFile = -1;
      expected.fileExists = false;
      expected.fileHash = 0;
    }
    if (!(expected == result.items[i])) return false;
  }
  return true;
}

// Lists the differing walk steps first, so that they are not lost in the two full descriptions. A
// step that one side lacks shows as "-": two steps for three wanted gives one line, for step 2.
std::string mismatchText(const fs::path& archive, const JobResult& result, const JobResult& want) {
  std::string walkDiff;
  for (size_t i = 0; i < std::max(result.walk.size(), want.walk.size()); ++i) {
    const std::string got = i < result.walk.size() ? result.walk[i] : "-";
    const std::string wanted = i < want.walk.size() ? want.walk[i] : "-";
    if (got != wanted)
      walkDiff += "walk step " + std::to_string(i) + ": '" + got + "' for '" + wanted + "'\n";
  }
  return walkDiff + archive.string() + ":\n" + testjob::describe(result) + "\nwanted:\n" +
         testjob::describe(want);
}

}  // namespace

#ifdef SOAK_THREAD_SANITIZER
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#ifdef SOAK_ADDRESS_SANITIZER
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// AddressSanitizer holds freed memory back until its quarantine is full, so the resident size only
// settles after a few seconds of jobs: long enough a run that the warm-up, its first tenth, covers it.
constexpr int kAddressSanitizerSeconds = 20;

int soakSeconds(int plain, int underThreadSanitizer) {
  const int fallback = kThreadSanitizer    ? underThreadSanitizer
                       : kAddressSanitizer ? kAddressSanitizerSeconds
                                           : plain;
  const char* text = std::getenv("RARPARSER_SOAK_SECONDS");
  // atoi gives 0 for text that is no number, so such a value falls back to the default just as 0
  // or a negative one does.
  const int seconds = text != nullptr ? std::atoi(text) : fallback;
  return seconds > 0 ? seconds : fallback;
}

SoakReport runSoak(const ViewerInfo& api, int seconds) {
  SoakReport report;
  TempDir work;
  const std::vector<fs::path> archives = soakArchives(work.path());
  std::vector<JobResult> references;
  for (const fs::path& archive : archives) {
    // Default options, so that the reference holds the results of both the stream and the file
    // extraction, whichever of them a later job makes.
    references.push_back(testjob::runJob(api, archive.string(), work.path()));
    if (!references.back().created) {
      report.referenceFailure = archive.string() + " made no container";
      return report;
    }
  }
  report.referencesMade = true;

  const auto duration = std::chrono::seconds(seconds);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + duration;
  std::atomic<int64_t> jobs{0}, calls{0}, mismatches{0};
  std::atomic<bool> stop{false};
  // One slot per thread, sized before the threads start: each thread writes its own slot only, and
  // they are read after the join.
  std::vector<std::string> firstMismatch(kThreads);
  loggedLines.store(0);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Jobs name their output files by item index, so threads sharing a folder would overwrite
      // each other's files.
      const fs::path out = work / ("out" + std::to_string(t));
      fs::create_directories(out);
      // A fixed seed per thread (1, 7920, 15839 and so on): threads pick different sequences, and
      // each thread's sequence is the same in every run.
      std::mt19937 generator(static_cast<uint32_t>(t) * 7919u + 1);
      // Looked at between jobs only, so a job that has begun is finished and the run may last
      // somewhat longer than asked.
      while (!stop.load(std::memory_order_relaxed)) {
        const size_t which = generator() % archives.size();
        testjob::JobOptions options;
        options.toFile = generator() % 2 == 0;
        JobResult result = testjob::runJob(api, archives[which].string(), out, options);
        jobs.fetch_add(1, std::memory_order_relaxed);
        calls.fetch_add(result.calls, std::memory_order_relaxed);
        // Only a failed comparison reaches the fetch_add. It returns the count before the
        // addition, so the text is made for the first mismatch of the whole run and later ones are
        // just counted.
        if (!sameJob(result, references[which], options.toFile) && mismatches.fetch_add(1) == 0) {
          firstMismatch[t] = mismatchText(archives[which], result, references[which]);
        }
      }
    });
  }

  // The log on for the middle third; the resident size read after the warm-up and at the end.
  bool logOn = false;
  // The divisions below are in whole seconds: a run of 20 reads the warm size after 2 and has the
  // log on from 6 to 13, while a run of 5 reads it at the first poll and logs from 1 to 3.
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The negative start value makes this a single reading, taken while the jobs go on.
    if (report.warmRssKiB < 0 && elapsed > duration / 10) report.warmRssKiB = statusField("VmRSS:");
    const bool wantLog = elapsed > duration / 3 && elapsed < 2 * duration / 3;
    if (wantLog != logOn) {
      setLogger(api, wantLog ? &countLine : nullptr);
      logOn = wantLog;
    }
  }
  stop.store(true);
  // The join has to come before the results are read: the mismatch texts are plain strings that
  // the workers write.
  for (std::thread& thread : threads) thread.join();
  // A late wake-up can carry the loop past the deadline before it has switched the log off.
  if (logOn) setLogger(api, nullptr);
  report.endRssKiB = statusField("VmRSS:");
  // The peak is that of the whole process so far, reference runs included.
  report.peakRssKiB = statusField("VmHWM:");
  report.jobs = jobs.load();
  report.calls = calls.load();
  report.loggedLines = loggedLines.load();
  report.mismatches = mismatches.load();
  for (std::string& text : firstMismatch) {
    if (!text.empty()) report.firstMismatches.push_back(std::move(text));
  }
  return report;
}

std::string summary(const SoakReport& report, int seconds) {
  return "soak: " + std::to_string(kThreads) + " threads, " + std::to_string(seconds) + " s, " +
         std::to_string(report.jobs) + " jobs, " + std::to_string(report.calls) + " entry-point calls, " +
         std::to_string(report.loggedLines) + " log lines; RSS " + std::to_string(report.warmRssKiB) +
         " KiB after warm-up, " + std::to_string(report.endRssKiB) + " KiB at the end, peak " +
         std::to_string(report.peakRssKiB) + " KiB";
}

void expectSound(const SoakReport& report) {
  // A failed ASSERT leaves this function, so the figures of a run that never started are not
  // judged.
  ASSERT_TRUE(report.referencesMade) << report.referenceFailure;
  EXPECT_EQ(0, report.mismatches);
  for (const std::string& text : report.firstMismatches) ADD_FAILURE() << text;
  EXPECT_GT(report.jobs, kThreads);
  EXPECT_GT(report.loggedLines, 0);
  // Growth past the warm-up would be a leak or an unbounded cache: allow allocator slack only.
  EXPECT_LT(report.endRssKiB, report.warmRssKiB + 64 * 1024)
      << "resident size grew from " << report.warmRssKiB << " KiB";
}

}  // namespace testsoak
