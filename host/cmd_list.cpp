// rarhost list: walks an archive the way the search engine does (getFirst, then getNext until -1)
// and prints one line per item it is given.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive_jobs.h"
#include "commands.h"
#include "host_module.h"

namespace {

struct ListOptions {
  std::string archive;
  bool withList = false;
  bool log = false;
};

bool parseListArguments(const std::vector<std::string>& args, ListOptions& options) {
  bool haveArchive = false;
  for (const std::string& arg : args) {
    if (arg == "--with-list") {
      options.withList = true;
    } else if (arg == "--log") {
      options.log = true;
    } else if (!haveArchive && !(arg.size() > 1 && arg[0] == '-')) {
      options.archive = arg;
      haveArchive = true;
    } else {
      return false;
    }
  }
  return haveArchive;
}

// "YYYY-MM-DD hh:mm:ss"; the module's dates are UTC.
std::string dateText(const RecordDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", date.year, date.month, date.day,
                date.hour, date.minute, date.second);
  return text;
}

// The index the module wrote: index64 in a record of the current size, else index32.
int64_t recordIndexOf(const ItemInfo& record) {
  return record.index64 != 0 ? record.index64 : record.index32;
}

void printHeading() {
  std::printf("%6s %14s %14s  %-19s  %s  %s\n", "Index", "Size", "Packed", "Date (UTC)", "E", "Path");
}

void printItem(const ItemInfoEx& record) {
  const ItemInfo& info = record.info;
  const bool encrypted = (info.flags & QVX_ITEM_FLAG_ENCRYPTED) != 0;
  std::printf("%6" PRId64 " %14" PRId64 " %14" PRId64 "  %s  %s  %s\n", recordIndexOf(info), info.size64,
              info.packedSize, dateText(info.date1).c_str(), encrypted ? "E" : "-", itemPath(record).c_str());
}

int runList(HostModule& module, const std::vector<std::string>& args) {
  ListOptions options;
  if (!parseListArguments(args, options)) {
    std::fprintf(stderr, "usage: rarhost list ARCHIVE [--with-list] [--log]\n");
    return kExitUsage;
  }
  if (options.log) module.logToStandardError();

  const uint32_t fieldFlags = options.withList ? QVX_WANT_FILE_LIST : 0;
  std::unique_ptr<HostContainer> container = openArchiveOrReport(module, options.archive, fieldFlags);
  if (!container) return kExitFailure;

  printHeading();
  // One record for the whole walk, as a host reuses its record.
  std::unique_ptr<ItemInfoEx> record = makeItemRecord();
  int64_t items = 0;
  for (int32_t result = container->first(record->info); result == 0; result = container->next(record->info)) {
    printItem(*record);
    ++items;
  }
  // Also the answer for the first volume of a multi-volume set, which the module does not walk.
  if (items == 0) std::fprintf(stderr, "rarhost: %s: the walk yielded no items\n", options.archive.c_str());
  return kExitOk;
}

const CommandRegistration kList{
    {"list", "ARCHIVE [--with-list] [--log]", "the items of an archive, as a walk yields them", runList}};

}  // namespace
