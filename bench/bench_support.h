// What the benchmarks share: the archives, the module as a host loads it, and the jobs done with the
// UnRAR library alone for comparison.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <unrar/dll.hpp>

#include "hostkit/container.h"
#include "hostkit/host_stream.h"
#include "qvx_parser.h"

namespace bench {

namespace fs = std::filesystem;

extern const int kMixedMegabytes;
extern const int kSmallFiles;

// 256 MB of 4 MiB text and random files; 50,000 small text files, not solid and solid; half of them;
// one file of 128 MiB, text or text and random in 4 MiB turns (RAR5, like all); twice the small
// files, not solid.
enum ArchiveKind { kMixed, kSmall, kSmallSolid, kHalfSmall, kLargeTextItem, kLargeMixedItem, kDoubleSmall };
fs::path archiveOf(ArchiveKind kind);
const char* kindName(ArchiveKind kind);

// The module at RARPARSER_PATH, loaded once.
const ViewerInfo& module();

// A container of the module; the module refusing the archive throws.
class Container : public hostkit::Container {
 public:
  Container(const fs::path& archive, uint32_t fieldFlags);
};

std::unique_ptr<ItemInfoEx> newRecord();

// A host memory stream that only counts.
class CountingStream : public hostkit::HostStreamBase {
 public:
  int64_t bytes = 0;

 private:
  int32_t write(const void* data, int64_t count) override;
};

struct JobResult {
  int64_t items = 0;
  int64_t bytes = 0;
};

// The library's entry points: the ones linked in (the module's own build of the library) or another
// build's, such as the system's shared library.
struct LibraryCalls {
  decltype(&RAROpenArchiveEx) open = &RAROpenArchiveEx;
  decltype(&RARReadHeaderEx) readHeader = &RARReadHeaderEx;
  decltype(&RARProcessFile) process = &RARProcessFile;
  decltype(&RARCloseArchive) close = &RARCloseArchive;
};

// One pass of the library over the archive opened in `mode`, every header's data passed with
// `operation` (RAR_SKIP or RAR_TEST); the items are those the module's walk returns.
JobResult libraryPass(const fs::path& archive, unsigned int mode, int operation,
                      const LibraryCalls& calls = {});

// The walk of the module, extracting every item to a counting stream when `extract`.
JobResult moduleJob(const fs::path& archive, bool extract);
// The same with the library: a header loop opened for extraction, testing (extract) or skipping.
JobResult libraryJob(const fs::path& archive, bool extract);
// Every header of the archive, directories included: the index of the list item.
int32_t entryCount(const fs::path& archive);

template <class Work>
double secondsOf(const Work& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
