// rarhost extract: one item of an archive to a file, or to standard output through a memory
// stream of the host's own.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "archive_jobs.h"
#include "commands.h"
#include "host_module.h"

namespace {

struct ExtractOptions {
  std::string archive;
  std::string index;
  std::optional<std::string> output;
};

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

int runExtract(HostModule& module, const ExtractOptions& options) {
  int32_t index = 0;
  if (!parseIndex(options.index, index)) {
    std::fprintf(stderr, "rarhost: '%s' is no item index (a number from 0)\n", options.index.c_str());
    return kExitUsage;
  }
  // With the list on, the index one past the last entry names the archive file list page.
  std::unique_ptr<HostContainer> container = openArchiveOrReport(module, options.archive, QVX_WANT_FILE_LIST);
  if (!container) return kExitFailure;

  std::unique_ptr<ItemInfoEx> record = makeItemRecord();
  if (container->byIndex(index, record->info) != 0) {
    std::fprintf(stderr, "rarhost: %s has no item with index %" PRId32 "\n", options.archive.c_str(), index);
    return kExitFailure;
  }
  const std::string what = "item " + std::to_string(index) + " (" + itemPath(*record) + ")";
  return extractItemToOutput(module, *container, *record, options.output, what);
}

CommandRun setUpExtract(CLI::App& command) {
  auto options = std::make_shared<ExtractOptions>();
  command.add_option("ARCHIVE", options->archive, "the archive")->required()->type_name("");
  command.add_option("INDEX", options->index, "the item's index, as list shows it")
      ->required()
      ->type_name("");
  command.add_option("-o,--output", options->output, "write to FILE instead of standard output")
      ->type_name("FILE");
  return [options](HostModule& module) { return runExtract(module, *options); };
}

const CommandRegistration kExtract{{"extract", "an item to a file, or to standard output", setUpExtract}};

}  // namespace
