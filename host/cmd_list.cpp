// rarhost list: walks an archive the way the search engine does (getFirst, then getNext until -1)
// and prints one line, or one JSON object, per item, the folder entries the walk passes over among
// them in their place.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive_jobs.h"
#include "commands.h"
#include "host_module.h"
#include "item_view.h"

namespace {

struct ListOptions {
  std::string archive;
  bool withList = false;
  bool log = false;
  bool json = false;
};

// "YYYY-MM-DD hh:mm:ss"; the module's dates are UTC.
std::string dateText(const RecordDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", date.year, date.month, date.day,
                date.hour, date.minute, date.second);
  return text;
}

void printHeading() {
  std::printf("%6s %14s %14s  %-19s  %s  %s\n", "Index", "Size", "Packed", "Date (UTC)", "E", "Path");
}

// The path escaped: a name's control characters must not reach the terminal, nor split the row.
void printItem(const ItemView& item) {
  std::printf("%6" PRId64 " %14" PRId64 " %14" PRId64 "  %s  %s  %s\n", item.index, item.size,
              item.packedSize, dateText(item.date).c_str(), item.encrypted ? "E" : "-",
              escapedForTerminal(item.path).c_str());
}

// The walk passes over the folder entries after the first item, though they count in the indexes:
// they are asked for by index, so that the list shows every entry in its place.
std::vector<ItemView> withPassedOver(const HostContainer& container, std::vector<ItemView> walked) {
  std::vector<ItemView> all;
  std::unique_ptr<ItemInfoEx> record = makeItemRecord();
  const auto passedOver = [&](int64_t index) {
    if (index > INT32_MAX || container.byIndex(static_cast<int32_t>(index), record->info) != 0) return false;
    all.push_back(viewOf(*record));
    return true;
  };
  int64_t expected = 0;
  for (ItemView& item : walked) {
    while (expected < item.index && passedOver(expected)) ++expected;
    expected = item.index + 1;
    all.push_back(std::move(item));
  }
  // After the last item the walk gave, unless that is the list page, which always comes last.
  const bool endsWithPage =
      !all.empty() && all.back().path == kListItemName && isoDate(all.back().date).empty();
  if (!endsWithPage) {
    while (passedOver(expected)) ++expected;
  }
  return all;
}

int runList(HostModule& module, const ListOptions& options) {
  if (options.log) module.logToStandardError();
  const uint32_t fieldFlags = options.withList ? QVX_WANT_FILE_LIST : 0;
  std::unique_ptr<HostContainer> container = openArchiveOrReport(module, options.archive, fieldFlags);
  if (!container) return kExitFailure;

  std::vector<ItemView> walked;
  const WalkResult walk =
      walkArchive(*container, [&](ItemInfoEx& record) { walked.push_back(viewOf(record)); });
  const std::vector<ItemView> items = withPassedOver(*container, std::move(walked));
  if (!options.json) printHeading();
  for (const ItemView& item : items) {
    if (options.json) {
      std::fputs(jsonLine(itemJson(item)).c_str(), stdout);
    } else {
      printItem(item);
    }
  }
  if (walk.incomplete) {
    std::fprintf(stderr, "rarhost: %s: %s\n", options.archive.c_str(),
                 incompleteReason(module, options.archive).c_str());
    return kExitFailure;
  }
  // Also the answer for a later volume whose run begins before it.
  if (items.empty())
    std::fprintf(stderr, "rarhost: %s: the walk yielded no items\n", options.archive.c_str());
  return kExitOk;
}

CommandRun setUpList(CLI::App& command) {
  auto options = std::make_shared<ListOptions>();
  command.add_option("ARCHIVE", options->archive, "the archive")->required()->type_name("");
  command.add_flag("--with-list", options->withList, "end with the ArchiveFileList.html item");
  command.add_flag("--json", options->json, "one JSON object per item instead of columns");
  command.add_flag("--log", options->log, "the module's log on standard error");
  return [options](HostModule& module) { return runList(module, *options); };
}

const CommandRegistration kList{{"list", "the items of an archive, as a walk yields them", setUpList}};

}  // namespace
