// rarhost scan: the engine's job over a tree. Finds the RAR archives under the given paths by the
// module's signature, runs the engine's job on each with up to N containers on N threads, and
// reports what failed.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "host_module.h"
#include "scan_job.h"
#include "scan_tree.h"
#include "terminal.h"

namespace fs = std::filesystem;

namespace {

// CLI11 fills these while parsing. Without extractDir the jobs are given no folder; json also
// moves the summary to standard error.
struct ScanOptions {
  std::vector<std::string> paths;
  unsigned jobs = 1;
  bool json = false;
  std::optional<std::string> extractDir;
};

using Clock = std::chrono::steady_clock;

// The clock is a steady one, so a change of the system's time cannot distort the result or make it
// negative.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decimal megabytes: 5,000,000 bytes in 2 s give 2.5. No elapsed time gives 0 instead of a
// division by zero.
double megabytesPerSecond(int64_t bytes, double seconds) { return seconds > 0 ? bytes / 1e6 / seconds : 0; }

// One folder per archive under the extraction root, named after the archive; a name that
// repeats gets "-2", "-3" ...
std::vector<fs::path> extractionFolders(const std::vector<ScanFinding>& archives, const fs::path& root) {
  // Parallel to `archives`: the folder at i belongs to the archive at i, and runJobs indexes both
  // alike.
  std::vector<fs::path> folders;
  std::set<std::string> used;
  for (const ScanFinding& finding : archives) {
    std::string name = finding.path.filename().string();
    // insert reports whether the name was new, so testing and reserving are one step. Three
    // archives called x.rar get x.rar, x.rar-2 and x.rar-3; a later one really called x.rar-2
    // finds that taken and gets x.rar-2-2.
    for (int n = 2; !used.insert(name).second; ++n)
      name = finding.path.filename().string() + "-" + std::to_string(n);
    folders.push_back(root / name);
  }
  return folders;
}

// The line a terminal shows while the scan runs, redrawn a few times a second.
class ProgressLine {
 public:
  ProgressLine(const ScanCounters& counters, int64_t found, Clock::time_point start)
      : counters_(counters), found_(found), start_(start) {
    // Redirected output gets no control sequences. No thread is started then, which the destructor
    // recognises by thread_ not being joinable.
    if (!terminal::isTerminal(stderr)) return;
    draw();  // at once, before any job has run
    thread_ = std::thread([this] { run(); });
  }
  ~ProgressLine() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex, so that the change cannot fall between the waiting thread's test of
      // done_ and its going to sleep, where the wake-up would be lost until the timeout.
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // After the join, since a redraw still under way would put the line back.
    std::fputs("\r\033[K", stderr);
  }

 private:
  void run() {
    // The wait releases the lock and takes it again, so done_ is read and the line drawn with the
    // lock held. The wait yields false on a timeout, which draws, and true once done_ is set,
    // which ends the thread without waiting out the 250 ms.
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; })) draw();
  }
  // Cut to the terminal's width, less the last column: a line that fills the row would wrap, and
  // the next redraw could then clear only the wrapped part.
  void draw() const {
    // The workers go on counting meanwhile; the figures are loaded one by one and may differ by a
    // moment.
    const int64_t bytes = counters_.bytes.load();
    char line[160];
    std::snprintf(
        line, sizeof line, "scan: %lld/%lld archives, %lld items, %.1f MB, %.1f MB/s, %lld failures",
        static_cast<long long>(counters_.archivesDone.load()), static_cast<long long>(found_),
        static_cast<long long>(counters_.items.load()), bytes / 1e6,
        megabytesPerSecond(bytes, secondsSince(start_)), static_cast<long long>(counters_.failures.load()));
    const int width = terminal::columns(stderr);
    // At 80 columns at most 79 characters are shown. A width of 1 or less cannot be used for
    // cutting, and the line goes out whole.
    const int shown = width > 1 ? std::min(static_cast<int>(std::strlen(line)), width - 1)
                                : static_cast<int>(std::strlen(line));
    std::fprintf(stderr, "\r\033[K%.*s", shown, line);
    std::fflush(stderr);
  }

  // Held by reference: the counters must outlive this object, as they do in runScan, where they
  // are declared first.
  const ScanCounters& counters_;
  const int64_t found_;
  const Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// Shares the archives among the threads and returns the results in the tree's order, whichever job
// finishes first. The module and the counters are used by all the threads at once.
std::vector<ArchiveScan> runJobs(HostModule& module, const ScanTree& tree, const ScanOptions& options,
                                 ScanCounters& counters) {
  // Sized in advance, so that the vector never reallocates while workers write to it.
  std::vector<ArchiveScan> results(tree.archives.size());
  std::vector<fs::path> folders;
  if (options.extractDir) folders = extractionFolders(tree.archives, *options.extractDir);
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    // The atomic increment hands each index to one worker, so no two write the same element and
    // the results need no lock. A worker slowed by a large archive simply takes fewer.
    for (size_t i = next++; i < tree.archives.size(); i = next++) {
      const std::optional<fs::path> folder =
          options.extractDir ? std::optional<fs::path>(folders[i]) : std::nullopt;
      results[i] = scanArchive(module, tree.archives[i], folder, counters);
    }
  };
  // No more threads than archives: 8 jobs for 3 archives make 3. With no archives it is still 1,
  // and that worker returns at once.
  const unsigned threads =
      std::max(1u, std::min<unsigned>(options.jobs, static_cast<unsigned>(tree.archives.size())));
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is a worker too; with one job no thread is created.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  // The workers use this function's locals by reference, so all must have ended before it returns.
  for (std::thread& thread : pool) thread.join();
  return results;
}

struct Totals {
  int64_t archives = 0, failedArchives = 0, items = 0, failedItems = 0, bytes = 0;
};

Totals totalsOf(const std::vector<ArchiveScan>& results) {
  Totals totals;
  for (const ArchiveScan& scan : results) {
    ++totals.archives;
    totals.failedArchives += scan.failed() ? 1 : 0;
    totals.items += scan.items;
    // Counts item failures only; an archive's own error appears in failedArchives, not here.
    totals.failedItems += static_cast<int64_t>(scan.failures.size());
    totals.bytes += scan.bytes;
  }
  return totals;
}

void printSummary(std::FILE* out, const ScanTree& tree, const std::vector<ArchiveScan>& results,
                  double seconds) {
  const Totals totals = totalsOf(results);
  std::fprintf(
      out, "Archives: %lld (%lld failed)  Items: %lld (%lld failed)  Bytes: %lld  Time: %.2f s  %.1f MB/s\n",
      static_cast<long long>(totals.archives), static_cast<long long>(totals.failedArchives),
      static_cast<long long>(totals.items), static_cast<long long>(totals.failedItems),
      static_cast<long long>(totals.bytes), seconds, megabytesPerSecond(totals.bytes, seconds));
  std::fprintf(out, "Files seen: %lld  later volumes scanned with their first: %lld\n",
               static_cast<long long>(tree.filesSeen), static_cast<long long>(tree.laterVolumes));
  if (totals.failedArchives == 0) return;
  std::fprintf(out, "Failures:\n");
  // An archive may have both an error of its own and failed items; each gets its line.
  for (const ArchiveScan& scan : results) {
    if (!scan.error.empty()) std::fprintf(out, "  %s: %s\n", scan.archive.c_str(), scan.error.c_str());
    for (const ItemFailure& f : scan.failures) {
      std::fprintf(out, "  %s: item %lld (%s) %s\n", scan.archive.c_str(), static_cast<long long>(f.index),
                   f.path.c_str(), f.reason.c_str());
    }
  }
}

int runScan(HostModule& module, const ScanOptions& options) {
  // Taken before the search for archives, so the reported time and speed include it.
  const Clock::time_point start = Clock::now();
  // Made before the search, so that an unusable folder ends the command before any archive is
  // read.
  if (options.extractDir) {
    std::error_code error;
    fs::create_directories(*options.extractDir, error);
    // A path that exists but is no folder is an error even if create_directories gave none. The
    // last test keeps the system's own error when is_directory itself fails.
    if (!error && !fs::is_directory(*options.extractDir, error) && !error)
      error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
      std::fprintf(stderr, "rarhost: cannot make the extraction folder %s: %s\n", options.extractDir->c_str(),
                   error.message().c_str());
      return kExitOutput;
    }
  }
  const ScanTree tree = findArchives(options.paths, module.signature());
  for (const std::string& missing : tree.missing)
    std::fprintf(stderr, "rarhost: %s: no such file or folder\n", missing.c_str());

  ScanCounters counters;
  std::vector<ArchiveScan> results;
  {
    // The block ends the progress line before anything more is printed: its destructor joins the
    // drawing thread and clears the row.
    const ProgressLine progress(counters, static_cast<int64_t>(tree.archives.size()), start);
    results = runJobs(module, tree, options, counters);
  }
  const double seconds = secondsSince(start);
  if (options.json) {
    for (const ArchiveScan& scan : results) std::fputs(jsonLine(archiveJson(scan)).c_str(), stdout);
  }
  // With --json standard output carries only the archives' objects.
  printSummary(options.json ? stderr : stdout, tree, results, seconds);
  const Totals totals = totalsOf(results);
  // Output that could not be written outranks the other failures in the exit code.
  if (std::any_of(results.begin(), results.end(), [](const ArchiveScan& scan) { return scan.outputFailed; }))
    return kExitOutput;
  // A path that was not found fails the command even when every archive passed; finding no
  // archives at all does not.
  return totals.failedArchives > 0 || !tree.missing.empty() ? kExitFailure : kExitOk;
}

// Checked as text, before the parser's conversion, so that a word is told as such.
const CLI::Validator kJobCount(
    [](std::string& text) -> std::string {
      // Nine digits at most keep stoul within range, so it cannot throw. "-3" and "four" are
      // refused here, "0" and "300" by the range below.
      if (text.empty() || text.size() > 9 ||
          !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "'" + text + "' is not a number";
      const unsigned long value = std::stoul(text);
      // To CLI11 an empty string means accepted; any other is the error message.
      return value >= 1 && value <= 256 ? "" : "the number of jobs is from 1 to 256, not " + text;
    },
    "N");

CommandRun setUpScan(CLI::App& command) {
  // Shared, because CLI11 keeps references to the fields and fills them after this function has
  // returned; the returned function holds the options until the command runs.
  auto options = std::make_shared<ScanOptions>();
  command.add_option("PATH", options->paths, "files and folders to scan (folders recursively)")
      ->required()
      ->type_name("");
  command
      .add_option("-j,--jobs", options->jobs,
                  "containers at work at once, each on its own thread (default 1)")
      ->type_name("N")
      ->check(kJobCount);
  command.add_flag("--json", options->json,
                   "one JSON object per archive (the summary goes to standard error)");
  command
      .add_option("--extract", options->extractDir,
                  "write the items to files under DIR, one folder per archive")
      ->type_name("DIR");
  return [options](HostModule& module) { return runScan(module, *options); };
}

const CommandRegistration kScan{
    {"scan", "run the engine's job on every RAR archive under the paths", setUpScan}};

}  // namespace
