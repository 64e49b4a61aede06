// rarhost filelist: the archive file list page "ArchiveFileList.html" of an archive, to a file or
// to standard output. The host finds the page as the engine does: as the last item of a walk with
// the list switched on.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive_jobs.h"
#include "commands.h"
#include "host_module.h"

namespace {

constexpr char kListItemName[] = "ArchiveFileList.html";

// Walks to the end; the list item is the one a walk yields after the last entry. getNext from the
// start (rather than getFirst) also reaches it in an archive without entries.
bool findListItem(HostContainer& container, ItemInfoEx& record) {
  bool found = false;
  while (container.next(record.info) == 0) {
    found = std::strcmp(record.info.itemName, kListItemName) == 0;
  }
  return found;
}

int runFileList(HostModule& module, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<std::string> output;
  if (!splitOutputOption(args, positional, output) || positional.size() != 1) {
    std::fprintf(stderr, "usage: rarhost filelist ARCHIVE [-o FILE]\n");
    return kExitUsage;
  }
  const std::string& archive = positional[0];
  std::unique_ptr<HostContainer> container = openArchiveOrReport(module, archive, QVX_WANT_FILE_LIST);
  if (!container) return kExitFailure;

  std::unique_ptr<ItemInfoEx> record = makeItemRecord();
  if (!findListItem(*container, *record)) {
    std::fprintf(stderr, "rarhost: %s: the module offered no %s\n", archive.c_str(), kListItemName);
    return kExitFailure;
  }
  return extractItemToOutput(*container, *record, output, std::string("the ") + kListItemName);
}

const CommandRegistration kFileList{
    {"filelist", "ARCHIVE [-o FILE]", "the ArchiveFileList.html page", runFileList}};

}  // namespace
