/*
 * Opens archives, walks their items and extracts single items for the host, turning results into
 * messages and exit codes. An archive is probed by path, opened by the module, then checked for
 * encrypted headers. Item data flows through a HostStream into a staged file or standard output.
 * When a walk was incomplete or an extraction failed, the archive is opened again while the
 * module's log lines are collected, and the reason is picked from them. finishStandardOutput takes
 * the status reached so far and closes stdout, so it has to come last.
 */
#include "archive_jobs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "archive_probe.h"
#include "commands.h"
#include "host_stream.h"
#include "output_file.h"

namespace fs = std::filesystem;

namespace {

ItemInfo containerRecord(const HostContainer& container) {
  ItemInfo record{};
  // The rest of the record starts as zeros, so a field the call leaves alone reads as 0 and its
  // flags as unset.
  record.structSize = QVX_CONTAINER_INFO_SIZE;
  container.containerInfo(record);
  return record;
}

bool containerHeadersEncrypted(const HostContainer& container) {
  return (containerRecord(container).flags & QVX_ITEM_FLAG_ENCRYPTED) != 0;
}

// The module's lines that tell what it found wrong with an archive or an item (the first with the
// library's words and the volume).
bool tellsAReason(const std::string& line) {
  // Compared as prefixes, so each entry must match the start of the module's log line exactly. The
  // first one is repeated as kDamage in reasonsIn; change both together.
  static constexpr const char* kReasons[] = {"Archive incomplete or damaged: ", "Dictionary too large",
                                             "Referenced item not found",       "The item's header differs",
                                             "Unable to open archive",          "Password needed"};
  return std::any_of(std::begin(kReasons), std::end(kReasons),
                     [&](const char* reason) { return line.starts_with(reason); });
}

// The reasons among log lines: the lines that tell what the library found wrong, each once (without
// the module's "incomplete or damaged" head), joined by "; ". Empty when no line tells.
std::string reasonsIn(const std::vector<std::string>& logLines) {
  static constexpr std::string_view kDamage = "Archive incomplete or damaged: ";
  std::vector<std::string> reasons;
  for (const std::string& line : logLines) {
    if (!tellsAReason(line)) continue;
    const std::string reason = line.starts_with(kDamage) ? line.substr(kDamage.size()) : line;
    // Compared after the head is cut off, so the same reason with and without it counts once. The
    // order of first appearance is kept.
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
  }
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return text;
}

// What a note says of an item that extracted without the data its size promises.
std::optional<std::string> noteFor(const ItemView& item, int64_t delivered) {
  switch (item.kind) {
    case ItemKind::kFolder:
      return "is a folder: it holds no data";
    case ItemKind::kSymbolicLink:
    case ItemKind::kJunction:
      return std::string("is a ") + (item.kind == ItemKind::kJunction ? "junction" : "symbolic link") +
             ": no link is made and its target is not extracted";
    default:
      break;
  }
  // With a size of 100 and 40 bytes delivered, the note reads "40 of its 100 bytes were
  // extracted". Folders and links have returned above, so their sizes are not compared.
  if (delivered != item.size) {
    return std::to_string(delivered) + " of its " + std::to_string(item.size) + " bytes were extracted";
  }
  return std::nullopt;
}

}  // namespace

OpenedArchive openArchive(HostModule& module, const std::string& archive, uint32_t fieldFlags) {
  const Probe probe = probeArchive(archive, module.signature());
  switch (probe.verdict) {
    case ProbeVerdict::kMissing:
    case ProbeVerdict::kDirectory:
    case ProbeVerdict::kUnreadable:
    case ProbeVerdict::kHeadersEncrypted:
      return {nullptr, probeMessage(probe)};
    // A missing signature does not settle it: the module still gets its try, and the verdict only
    // selects the message if it refuses.
    case ProbeVerdict::kNotArchive:
    case ProbeVerdict::kArchive:
      break;
  }
  std::string error;
  std::unique_ptr<HostContainer> container = module.open(archive, fieldFlags, error);
  if (!container) {
    // With the signature there, the module refused a damaged archive.
    return {nullptr, probe.verdict == ProbeVerdict::kArchive ? "cannot be opened as a RAR archive (damaged?)"
                                                             : probeMessage({ProbeVerdict::kNotArchive, {}})};
  }
  // Catches encrypted headers that the probe did not report; the container just opened is
  // destroyed on return.
  if (containerHeadersEncrypted(*container))
    return {nullptr, probeMessage({ProbeVerdict::kHeadersEncrypted, {}})};
  return {std::move(container), {}};
}

std::unique_ptr<HostContainer> openArchiveOrReport(HostModule& module, const std::string& archive,
                                                   uint32_t fieldFlags) {
  OpenedArchive opened = openArchive(module, archive, fieldFlags);
  // A null result means the message has been printed, so the caller need not report it again.
  if (!opened.container) std::fprintf(stderr, "rarhost: %s: %s\n", archive.c_str(), opened.reason.c_str());
  return std::move(opened.container);
}

WalkResult walkArchive(const HostContainer& container,
                       const std::function<void(ItemInfoEx& record)>& onItem) {
  WalkResult walk;
  std::unique_ptr<ItemInfoEx> record = makeItemRecord();
  // One record serves the whole walk and is overwritten by each step, so onItem must copy what it
  // wants to keep. Any nonzero result ends the loop, whether it means the end or an error.
  for (int32_t result = container.first(record->info); result == 0; result = container.next(record->info)) {
    onItem(*record);
    ++walk.items;
  }
  // Asked after the loop, so that damage the module notes while walking is included.
  walk.incomplete = (containerRecord(container).flags & QVX_CONTAINER_FLAG_INCOMPLETE) != 0;
  return walk;
}

std::string incompleteReason(HostModule& module, const std::string& archive, const std::string& known) {
  const std::vector<std::string> lines = module.logLinesOf([&] {
    std::string error;
    // Walked only for the log lines it causes; the items themselves are ignored.
    if (std::unique_ptr<HostContainer> again = module.open(archive, 0, error))
      walkArchive(*again, [](ItemInfoEx&) {});
  });
  const std::string found = reasonsIn(lines);
  // What the second pass finds takes precedence; the caller's text is used only when no line gave
  // a reason.
  const std::string& reasons = found.empty() ? known : found;
  return reasons.empty() ? "incomplete or damaged" : "incomplete or damaged: " + reasons;
}

std::string extractionFailure(HostModule& module, const HostContainer& container, ItemInfoEx& record) {
  // In a container of its own: the module tells the damage it found once per container.
  const std::vector<std::string> lines = module.logLinesOf([&] {
    std::string error;
    std::unique_ptr<HostContainer> again = module.open(container.path(), QVX_WANT_FILE_LIST, error);
    std::unique_ptr<ItemInfoEx> item = makeItemRecord();
    // A zero index64 falls back to index32: 0 and 5 give item 5, and 0 and 0 give the first item.
    const int64_t index = record.info.index64 != 0 ? record.info.index64 : record.info.index32;
    // byIndex takes 32 bits, so a larger index is given up rather than cut to another item's.
    // Lines logged before this return still count.
    if (!again || index > INT32_MAX || again->byIndex(static_cast<int32_t>(index), item->info) != 0) return;
    HostStream discard;
    again->extractToStream(item->info, *discard.handle());
  });
  const std::string reasons = reasonsIn(lines);
  return reasons.empty() ? "cannot be extracted" : "cannot be extracted: " + reasons;
}

std::optional<fs::file_time_type> fileTimeOf(const RecordDate& date) {
  using namespace std::chrono;
  // The type is written std::chrono::day because the variable being declared already hides the
  // short name here.
  const year_month_day day{year{static_cast<int>(date.year)}, month{date.month}, std::chrono::day{date.day}};
  // Year 0 is valid to chrono, so it is tested separately. ok() rejects month 0 or 30 February,
  // for example.
  if (date.year == 0 || !day.ok()) return std::nullopt;
  // The fields are read as UTC; no time zone is applied.
  const sys_seconds time = sys_days{day} + hours{date.hour} + minutes{date.minute} + seconds{date.second};
  return file_clock::from_sys(time);
}

namespace {

int reportOutputFailure(const std::string& what, const std::string& output, const std::string& reason) {
  std::fprintf(stderr, "rarhost: cannot write %s to %s: %s\n", what.c_str(), output.c_str(), reason.c_str());
  return kExitOutput;
}

}  // namespace

int extractItemToOutput(HostModule& module, HostContainer& container, ItemInfoEx& record,
                        const std::optional<std::string>& output, const std::string& what) {
  const ItemView item = viewOf(record);
  int64_t delivered = 0;
  int32_t result = 0;
  if (output) {
    // Declared before the file, so it is destroyed after it.
    StagingFolder staging;
    OutputFile file;
    if (!file.create(*output, staging)) return reportOutputFailure(what, *output, file.reason());
    HostStream stream([&file](const void* data, size_t count) { return file.write(data, count); });
    result = container.extractToStream(record.info, *stream.handle());
    // Tested before the result: a refused write can make the extraction fail too, and the archive
    // would then be blamed for an output problem.
    if (stream.failed()) return reportOutputFailure(what, *output, file.reason());
    // Reached only with result 0, so a failed extraction is never committed.
    if (result == 0 && !file.commit(fileTimeOf(item.date)))
      return reportOutputFailure(what, *output, file.reason());
    delivered = stream.bytes();
  } else {
    // Standard output is the host's stream: the module writes into it piece by piece as the item
    // is decoded, so even a large item never sits in memory whole.
    HostStream stream(
        [](const void* data, size_t count) { return std::fwrite(data, 1, count, stdout) == count; });
    result = container.extractToStream(record.info, *stream.handle());
    int writeErrno = stream.failedErrno();
    // Flushing here ties a late write error to this item. EIO stands in when errno is 0, which
    // strerror would not describe as an error.
    if (writeErrno == 0 && std::fflush(stdout) != 0) writeErrno = errno != 0 ? errno : EIO;
    if (writeErrno != 0) {
      std::fprintf(stderr, "rarhost: writing %s to standard output failed: %s\n", what.c_str(),
                   std::strerror(writeErrno));
      return kExitOutput;
    }
    delivered = stream.bytes();
  }
  if (result != 0) {
    std::fprintf(stderr, "rarhost: %s %s\n", what.c_str(),
                 extractionFailure(module, container, record).c_str());
    return kExitFailure;
  }
  // A note leaves the exit code at success.
  if (const auto note = noteFor(item, delivered))
    std::fprintf(stderr, "rarhost: note: %s %s\n", what.c_str(), note->c_str());
  return kExitOk;
}

int finishStandardOutput(int status) {
  // A failed write to standard output has been reported already; closing would only repeat it.
  if (status == kExitOutput) return status;
  // Cleared so that an older, unrelated error is not reported below.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  // Saved before fclose, which may change errno.
  const int flushErrno = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (flushed && closed) return status;
  const int reason = !flushed ? flushErrno : errno;
  std::fprintf(stderr, "rarhost: cannot write standard output: %s\n",
               std::strerror(reason != 0 ? reason : EIO));
  // An earlier failure keeps its own code; only a success turns into kExitOutput.
  return status == kExitOk ? kExitOutput : status;
}
