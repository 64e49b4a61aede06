// One whole job of the search engine on an archive, through the public entry points: create with the
// list flag, walk, item information by every index and a few out of range, extraction of every item
// (the list page included) to a host stream and to a file, destroy. Used by the fault-injection and
// soak tests to compare a run with a reference run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qvx_parser.h"

namespace testjob {

namespace fs = std::filesystem;

struct ItemResult {
  int32_t info = -1;  // getInfoByIndex
  std::string path;
  int64_t size = 0;
  int32_t toStream = -1;
  int64_t streamBytes = 0;
  uint64_t streamHash = 0;
  std::string streamHead;  // the first 2 KiB delivered, for messages
  int32_t toFile = -1;
  bool fileExists = false;
  uint64_t fileHash = 0;
  friend bool operator==(const ItemResult&, const ItemResult&) = default;
};

struct JobResult {
  bool created = false;
  std::vector<std::string> walk;        // "path size" per item getFirst/getNext delivered
  std::vector<ItemResult> items;        // by index, the list page last
  std::vector<int32_t> outOfRange;      // getInfoByIndex of count + 1, -1 and a large index
  std::vector<std::string> exceptions;  // entry points that an exception left
  int64_t calls = 0;                    // entry-point calls made
};

struct JobOptions {
  // Items to try by index; negative: until the first index that fails (a reference run).
  int64_t itemCount = -1;
  bool toFile = true;
  int64_t streamBound = int64_t{1} << 32;  // the host stream refuses writes past this many bytes
  // Asked before every host write; true refuses it (-1).
  bool (*refuseWrite)() = nullptr;
  // Called around every entry-point call (true on the way in).
  void (*moduleCall)(bool entering) = nullptr;
};

// Runs the job; outputs are written into `outDir` as item<i>.out (removed again afterwards).
JobResult runJob(const ViewerInfo& api, const std::string& archive, const fs::path& outDir,
                 const JobOptions& options = {});

// Text of a result for failure messages.
std::string describe(const JobResult& result);

}  // namespace testjob
