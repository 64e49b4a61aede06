// rarhost filelist: the archive file list page "ArchiveFileList.html" of an archive, to a file or
// to standard output. The host finds the page as the engine does: as the last item of a walk with
// the list switched on.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "archive_jobs.h"
#include "commands.h"
#include "host_module.h"
#include "item_view.h"

namespace {

struct FileListOptions {
  std::string archive;
  std::optional<std::string> output;
};

// Walks to the end; the list item is the one a walk yields after the last entry. getNext from the
// start (rather than getFirst) also reaches it in an archive without entries.
bool findListItem(HostContainer& container, ItemInfoEx& record) {
  bool found = false;
  while (container.next(record.info) == 0) {
    found = std::strcmp(record.info.itemName, kListItemName) == 0;
  }
  return found;
}

int runFileList(HostModule& module, const FileListOptions& options) {
  std::unique_ptr<HostContainer> container = openArchiveOrReport(module, options.archive, QVX_WANT_FILE_LIST);
  if (!container) return kExitFailure;

  std::unique_ptr<ItemInfoEx> record = makeItemRecord();
  if (!findListItem(*container, *record)) {
    std::fprintf(stderr, "rarhost: %s: the module offered no %s\n", options.archive.c_str(), kListItemName);
    return kExitFailure;
  }
  return extractItemToOutput(module, *container, *record, options.output,
                             std::string("the ") + kListItemName);
}

CommandRun setUpFileList(CLI::App& command) {
  auto options = std::make_shared<FileListOptions>();
  command.add_option("ARCHIVE", options->archive, "the archive")->required()->type_name("");
  command.add_option("-o,--output", options->output, "write to FILE instead of standard output")
      ->type_name("FILE");
  return [options](HostModule& module) { return runFileList(module, *options); };
}

const CommandRegistration kFileList{
    {"filelist", "the ArchiveFileList.html page of an archive", setUpFileList}};

}  // namespace
