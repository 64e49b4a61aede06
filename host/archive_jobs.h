// Jobs the host's commands share: opening an archive with a clear reason when it cannot be, the
// engine's walk, the module's reasons for what failed, and extracting an item to a file or to
// standard output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_module.h"
#include "item_view.h"

struct OpenedArchive {
  std::unique_ptr<HostContainer> container;  // null when it cannot be opened
  std::string reason;                        // then: why, without the path
};

// Checks the file (there, readable) and opens it as a container, whatever its first bytes: the
// module decides what it reads (a self-extracting archive too). Headers that need a password fail.
OpenedArchive openArchive(HostModule& module, const std::string& archive, uint32_t fieldFlags);
// The same; the reason goes to standard error.
std::unique_ptr<HostContainer> openArchiveOrReport(HostModule& module, const std::string& archive,
                                                   uint32_t fieldFlags);

struct WalkResult {
  int64_t items = 0;
  // The module found the archive incomplete or damaged (a damaged header, the archive cut short, a
  // missing volume): items may be missing.
  bool incomplete = false;
};

// getFirst, then getNext until -1, with one record as a host reuses it.
WalkResult walkArchive(const HostContainer& container, const std::function<void(ItemInfoEx& record)>& onItem);

// Why the module found the archive incomplete or damaged, in its log's words: the walk is made
// again in a container of its own with the log on. Where the walk tells nothing (the damage lay in
// an item's data), `known` is the reason; "incomplete or damaged" alone when there is none.
std::string incompleteReason(HostModule& module, const std::string& archive, const std::string& known = "");

// Why the item cannot be extracted, in the module's log's words ("cannot be extracted: ..."): the
// extraction is tried again with the log on.
std::string extractionFailure(HostModule& module, const HostContainer& container, ItemInfoEx& record);

// The item's date as a file's modification time; nothing for a record without a date.
std::optional<std::filesystem::file_time_type> fileTimeOf(const RecordDate& date);

// Extracts the item that `record` names to `output`, or to standard output without one. On failure
// a message naming `what` goes to stderr; exit 1 when the item cannot be read, 3 when the output
// cannot be written (nothing is left of it then). Items that deliver no data of their own get a note.
int extractItemToOutput(HostModule& module, HostContainer& container, ItemInfoEx& record,
                        const std::optional<std::string>& output, const std::string& what);

// Flushes and closes standard output; on failure a message and kExitOutput, else `status`.
int finishStandardOutput(int status);
