// Jobs the host's commands share: opening an archive with a clear reason when it cannot be, the
// engine's walk, and extracting an item to a file or to standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host_module.h"
#include "item_view.h"

struct OpenedArchive {
  std::unique_ptr<HostContainer> container;  // null when it cannot be opened
  std::string reason;                        // then: why, without the path
};

// Checks the file (there, readable, the module's signature, headers not encrypted) and opens it
// as a container.
OpenedArchive openArchive(HostModule& module, const std::string& archive, uint32_t fieldFlags);
// The same; the reason goes to standard error.
std::unique_ptr<HostContainer> openArchiveOrReport(HostModule& module, const std::string& archive,
                                                   uint32_t fieldFlags);

struct WalkResult {
  int64_t items = 0;
  int64_t packedBytes = 0;
  // The items claim more packed data than the archive's volumes hold: the walk ended at the
  // cut of a truncated archive, not at its end.
  bool truncated = false;
};

// getFirst, then getNext until -1, with one record as a host reuses it.
WalkResult walkArchive(const HostContainer& container, const std::string& archive,
                       const std::function<void(ItemInfoEx& record)>& onItem);

constexpr char kUnexpectedEnd[] = "Unexpected end of archive";

// Extracts the item that `record` names to `output`, or to standard output without one. On
// failure a message naming `what` goes to stderr and a partly written output file is removed;
// items that deliver no data of their own (folders, links, copies) get a note.
int extractItemToOutput(HostContainer& container, ItemInfoEx& record,
                        const std::optional<std::string>& output, const std::string& what);

// Flushes and closes standard output; on failure a message and kExitOutput, else `status`.
int finishStandardOutput(int status);
