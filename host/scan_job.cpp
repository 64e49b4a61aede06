#include "scan_job.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "archive_jobs.h"
#include "base/fnv1a.h"
#include "host_stream.h"
#include "output_file.h"
#include "safe_paths.h"
#include "volume_files.h"

namespace fs = std::filesystem;

namespace {

uint64_t mix(uint64_t hash, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8)
    hash = fnv1aByte(hash, static_cast<unsigned char>(value >> shift));
  return hash;
}

uint64_t mixText(uint64_t hash, const std::string& text) { return fnv1a(text, hash); }

struct ItemOutcome {
  ItemView item;
  int64_t bytes = 0;
  uint64_t hash = 0;
  std::string failure;        // empty on success
  bool outputFailed = false;  // the failure is the output's, not the item's
};

ItemOutcome hashItem(HostModule& module, const HostContainer& container, ItemInfoEx& record,
                     const ItemView& item) {
  ItemOutcome outcome{item, 0, 0, {}, false};
  HostStream stream;
  if (container.extractToStream(record.info, *stream.handle()) != 0)
    outcome.failure = extractionFailure(module, container, record);
  outcome.bytes = stream.bytes();
  outcome.hash = stream.hash();
  return outcome;
}

ItemOutcome outputFailure(const ItemView& item, const std::string& reason) {
  return ItemOutcome{item, 0, 0, "cannot be written: " + reason, true};
}

// To extractFolder/<safe item path>; never outside the folder. A folder entry is made as a folder;
// a link is not made at all.
ItemOutcome writeItem(HostModule& module, const HostContainer& container, ItemInfoEx& record,
                      const ItemView& item, const fs::path& extractFolder, StagingFolder& staging) {
  ItemOutcome outcome{item, 0, 0, {}, false};
  const SafePath safe = safeRelativePath(item.path);
  if (!safe.refusal.empty()) {
    outcome.failure = "refused: " + safe.refusal;
    return outcome;
  }
  const fs::path target = extractFolder / safe.relative;
  std::error_code error;
  fs::create_directories(item.kind == ItemKind::kFolder ? target : target.parent_path(), error);
  // A file of this archive where a folder is wanted is the archive's doing; any other refusal is
  // the output's.
  const bool archiveConflict = error == std::errc::not_a_directory || error == std::errc::file_exists;
  if (error && archiveConflict) {
    outcome.failure = "cannot make its folder: " + error.message();
    return outcome;
  }
  if (error) return outputFailure(item, "cannot make its folder: " + error.message());
  if (!staysInside(extractFolder, target)) {
    outcome.failure = "refused: the path would leave the extraction folder";
    return outcome;
  }
  if (item.kind == ItemKind::kFolder || item.kind == ItemKind::kSymbolicLink ||
      item.kind == ItemKind::kJunction)
    return outcome;
  // One staging folder for the archive's files, in its own extraction folder.
  OutputFile file;
  if (!staging.create(extractFolder)) return outputFailure(item, staging.reason());
  if (!file.create(target, staging)) return outputFailure(item, file.reason());
  HostStream stream([&file](const void* data, size_t count) { return file.write(data, count); });
  const int32_t result = container.extractToStream(record.info, *stream.handle());
  if (stream.failed()) return outputFailure(item, file.reason());
  if (result != 0) {
    outcome.failure = extractionFailure(module, container, record);
    return outcome;
  }
  if (!file.commit(fileTimeOf(item.date))) return outputFailure(item, file.reason());
  outcome.bytes = stream.bytes();
  outcome.hash = stream.hash();
  return outcome;
}

void countOutcome(const ItemOutcome& outcome, ArchiveScan& scan, ScanCounters& counters) {
  ++scan.items;
  scan.bytes += outcome.bytes;
  scan.hash =
      mix(mixText(mix(scan.hash, outcome.hash), outcome.item.path), static_cast<uint64_t>(outcome.bytes));
  counters.items.fetch_add(1, std::memory_order_relaxed);
  counters.bytes.fetch_add(outcome.bytes, std::memory_order_relaxed);
  if (outcome.failure.empty()) return;
  scan.outputFailed = scan.outputFailed || outcome.outputFailed;
  scan.failures.push_back({outcome.item.index, outcome.item.path, outcome.failure});
  counters.failures.fetch_add(1, std::memory_order_relaxed);
}

// The synthetic page has its name and no date; only the walk's last such item is the page.
bool mayBeListPage(const ItemView& item) { return item.path == kListItemName && isoDate(item.date).empty(); }

// What the first failed item was told, for an archive whose damage only its data showed.
std::string firstItemReason(const ArchiveScan& scan) {
  static constexpr std::string_view kPrefix = "cannot be extracted: ";
  for (const ItemFailure& failure : scan.failures) {
    if (failure.reason.starts_with(kPrefix)) return failure.reason.substr(kPrefix.size());
  }
  return {};
}

std::string headersEncryptedMessage() { return probeMessage({ProbeVerdict::kHeadersEncrypted, {}}); }

}  // namespace

ArchiveScan scanArchive(HostModule& module, const ScanFinding& finding,
                        const std::optional<fs::path>& extractFolder, ScanCounters& counters) {
  const auto start = std::chrono::steady_clock::now();
  ArchiveScan scan;
  scan.archive = finding.path.string();
  scan.volumes = static_cast<int64_t>(std::max<size_t>(1, volumeRunOf(finding.path).size()));
  if (extractFolder) scan.extractFolder = extractFolder->string();
  scan.hash = kFnv1aOffsetBasis;
  const auto finish = [&]() {
    scan.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    counters.archivesDone.fetch_add(1, std::memory_order_relaxed);
    if (!scan.error.empty()) counters.failures.fetch_add(1, std::memory_order_relaxed);
    return scan;
  };
  if (finding.verdict == ProbeVerdict::kUnreadable) {
    scan.error = "cannot be read: " + finding.reason;
    return finish();
  }
  if (finding.verdict == ProbeVerdict::kHeadersEncrypted) {
    scan.error = headersEncryptedMessage();
    return finish();
  }
  OpenedArchive opened = openArchive(module, scan.archive, QVX_WANT_FILE_LIST);
  if (!opened.container) {
    scan.error = opened.reason;
    return finish();
  }
  std::vector<ItemOutcome> outcomes;
  StagingFolder staging;
  const WalkResult walk = walkArchive(*opened.container, [&](ItemInfoEx& record) {
    const ItemView item = viewOf(record);
    // The list page is read, never written among the items.
    outcomes.push_back(extractFolder && !mayBeListPage(item)
                           ? writeItem(module, *opened.container, record, item, *extractFolder, staging)
                           : hashItem(module, *opened.container, record, item));
  });
  // getFirst finds nothing in an archive without entries; getNext from the start still reaches
  // the list page there.
  if (outcomes.empty()) {
    std::unique_ptr<ItemInfoEx> record = makeItemRecord();
    if (opened.container->next(record->info) == 0 && mayBeListPage(viewOf(*record))) {
      outcomes.push_back(hashItem(module, *opened.container, *record, viewOf(*record)));
    }
  }
  // The walk's last item is the list page the list flag asked for; a walk that stops at a read
  // error does not reach it.
  if (!outcomes.empty() && mayBeListPage(outcomes.back().item)) {
    scan.pageBytes = outcomes.back().bytes;
    if (!outcomes.back().failure.empty()) scan.error = "the list page cannot be read";
    outcomes.pop_back();
  } else {
    scan.error = "the walk ended before the list page (a read error?)";
  }
  for (const ItemOutcome& outcome : outcomes) countOutcome(outcome, scan, counters);
  if (walk.incomplete) scan.error = incompleteReason(module, scan.archive, firstItemReason(scan));
  return finish();
}

Json archiveJson(const ArchiveScan& scan) {
  Json failures = Json::array();
  for (const ItemFailure& f : scan.failures)
    failures.push_back({{"index", f.index}, {"path", f.path}, {"reason", f.reason}});
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(scan.hash));
  return Json{{"archive", scan.archive},
              {"extract_dir", scan.extractFolder.empty() ? Json(nullptr) : Json(scan.extractFolder)},
              {"volumes", scan.volumes},
              {"items", scan.items},
              {"bytes", scan.bytes},
              {"list_page_bytes", scan.pageBytes},
              {"hash", hash},
              {"seconds", scan.seconds},
              {"ok", !scan.failed()},
              {"error", scan.error.empty() ? Json(nullptr) : Json(scan.error)},
              {"failed_items", failures}};
}
