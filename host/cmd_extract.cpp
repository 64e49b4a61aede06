// rarhost extract: one item of an archive to a file, or to standard output through a memory
// stream of the host's own.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "archive_jobs.h"
#include "commands.h"
#include "host_module.h"

namespace {

// A decimal item index from 0 to INT32_MAX.
bool parseIndex(const std::string& text, int32_t& index) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return false;
  index = static_cast<int32_t>(value);
  return true;
}

int runExtract(HostModule& module, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<std::string> output;
  int32_t index = 0;
  if (!splitOutputOption(args, positional, output) || positional.size() != 2) {
    std::fprintf(stderr, "usage: rarhost extract ARCHIVE INDEX [-o FILE]\n");
    return kExitUsage;
  }
  if (!parseIndex(positional[1], index)) {
    std::fprintf(stderr, "rarhost: '%s' is no item index (a number from 0)\n", positional[1].c_str());
    return kExitUsage;
  }
  const std::string& archive = positional[0];
  // With the list on, the index one past the last entry names the archive file list page.
  std::unique_ptr<HostContainer> container = openArchiveOrReport(module, archive, QVX_WANT_FILE_LIST);
  if (!container) return kExitFailure;

  std::unique_ptr<ItemInfoEx> record = makeItemRecord();
  if (container->byIndex(index, record->info) != 0) {
    std::fprintf(stderr, "rarhost: %s has no item with index %" PRId32 "\n", archive.c_str(), index);
    return kExitFailure;
  }
  const std::string what = "item " + std::to_string(index) + " (" + itemPath(*record) + ")";
  return extractItemToOutput(*container, *record, output, what);
}

const CommandRegistration kExtract{
    {"extract", "ARCHIVE INDEX [-o FILE]", "an item to a file, or to standard output", runExtract}};

}  // namespace
