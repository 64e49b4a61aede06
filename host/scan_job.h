// The engine's job on one archive, as rarhost scan runs it: a container with the list flag, the
// walk, every item extracted (into a counting and hashing stream, or to a file under a folder of
// the archive's own) and the list page read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_module.h"
#include "item_view.h"
#include "scan_tree.h"

struct ItemFailure {
  int64_t index;
  std::string path;
  std::string reason;
};

struct ArchiveScan {
  std::string archive;
  std::string error;          // the archive failed as a whole (not opened, truncated ...); empty if not
  std::string extractFolder;  // where its items went with --extract; empty without
  bool outputFailed = false;  // an item's file could not be written
  int64_t volumes = 1;
  int64_t items = 0;
  int64_t bytes = 0;      // item bytes extracted
  int64_t pageBytes = 0;  // the list page's bytes
  uint64_t hash = 0;      // of every item's bytes and path, in walk order
  double seconds = 0;
  std::vector<ItemFailure> failures;
  bool failed() const { return !error.empty() || !failures.empty(); }
};

// What the progress line shows while jobs run on several threads.
struct ScanCounters {
  std::atomic<int64_t> archivesDone{0};
  std::atomic<int64_t> items{0};
  std::atomic<int64_t> bytes{0};
  std::atomic<int64_t> failures{0};
};

// With an extraction folder the items are written below it instead of being hashed.
ArchiveScan scanArchive(HostModule& module, const ScanFinding& finding,
                        const std::optional<std::filesystem::path>& extractFolder, ScanCounters& counters);

Json archiveJson(const ArchiveScan& scan);
