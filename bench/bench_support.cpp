// What the benchmarks share: the archives (made once with the rar tool and kept under
// $TMPDIR/rarparser-bench-cache; delete that directory to make them again; sizes from
// RARPARSER_BENCH_MIXED_MB, default 256, and RARPARSER_BENCH_SMALL_FILES, default 50000), the module
// loaded as a host loads it, and the same jobs done with the UnRAR library alone.
#include "bench/bench_support.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unrar/dll.hpp>

#include "hostkit/item_record.h"
#include "hostkit/parser_module.h"

namespace bench {

namespace {

// ---- Archives, made once ---------------------------------------------------------------------

int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  // A variable set to an empty string counts as unset; atoi turns text that does not start with a
  // number into 0.
  return text != nullptr && *text != 0 ? std::atoi(text) : fallback;
}

fs::path cacheDir() {
  const char* base = std::getenv("TMPDIR");
  fs::path dir = fs::path(base != nullptr && *base != 0 ? base : "/tmp") / "rarparser-bench-cache";
  fs::create_directories(dir);
  return dir;
}

void run(const std::string& command) {
  // Any nonzero shell status throws, so cachedArchive never moves the result of a failed rar run
  // into place.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One test covers both steps: after a failed open the write does nothing and the stream stays in
  // its failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string textBytes(size_t size, uint64_t seed) {
  static const char* const kWords[] = {"archive", "index", "search", "engine", "document", "module",
                                       "stream",  "block", "header", "volume", "entry",    "page"};
  std::mt19937_64 generator(seed);
  std::string text;
  // The loop adds a word of at most 8 letters and one separator to a text shorter than size, so it
  // overshoots by at most 8 bytes and the 16 spare ones prevent a reallocation.
  text.reserve(size + 16);
  while (text.size() < size) {
    text += kWords[generator() % 12];
    text += (generator() % 9 == 0) ? '\n' : ' ';
  }
  text.resize(size);
  return text;
}

std::string randomBytes(size_t size, uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  // Only whole 8-byte steps are filled; a tail of size % 8 bytes would stay zero. The 4 MiB files
  // divide evenly.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t value = generator();
    std::memcpy(&bytes[i], &value, 8);
  }
  return bytes;
}

// Made in a scratch directory, then moved into place, so an interrupted run leaves no archive.
fs::path cachedArchive(const std::string& name, const std::string& rarSwitches,
                       void (*fill)(const fs::path& dir, int parameter), int parameter) {
  const fs::path archive = cacheDir() / (name + ".rar");
  // An existing file is taken as it is, so whatever changes the content must also change the name;
  // archiveOf puts the size and the solid switch's variant there.
  if (fs::exists(archive)) return archive;
  const fs::path scratch = cacheDir() / (name + ".tmp");
  // Leftovers of an interrupted run would otherwise be packed along with the new files.
  fs::remove_all(scratch);
  fs::create_directories(scratch / "files");
  std::fprintf(stderr, "making %s (once; cached in %s)\n", archive.c_str(), cacheDir().c_str());
  fill(scratch / "files", parameter);
  // Running inside the files directory keeps the stored paths relative, and ../made.rar lies
  // outside the tree being packed.
  run("cd '" + (scratch / "files").string() + "' && rar a -idq -r " + rarSwitches +
      " ../made.rar '*' > /dev/null");
  // Source and target are both under cacheDir(), so this is normally a plain rename within one
  // file system, not a copy.
  fs::rename(scratch / "made.rar", archive);
  fs::remove_all(scratch);
  return archive;
}

// 4 MiB files, text and random alternating.
void fillMixed(const fs::path& dir, int megabytes) {
  // 256 gives 64 files, 32 of text and 32 random; a size below 4 gives none.
  for (int i = 0; i < megabytes / 4; ++i) {
    const size_t size = 4u << 20;
    writeBytes(dir / ("part" + std::to_string(i) + (i % 2 ? ".bin" : ".txt")),
               i % 2 ? randomBytes(size, i) : textBytes(size, i));
  }
}

// Small text files of 100 to 4,000 bytes, 1,000 per directory.
void fillSmall(const fs::path& dir, int count) {
  // The seed is the count, so the same count gives the same sizes, but the half archive is not
  // simply the first half of the full one.
  std::mt19937_64 generator(count);
  char name[48];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "d%d", i / 1000);
    const fs::path sub = dir / name;
    // File 0 creates d0, file 1000 creates d1; the files between rely on the directory already
    // being there.
    if (i % 1000 == 0) fs::create_directories(sub);
    std::snprintf(name, sizeof name, "f%d.txt", i);
    // The remainder is 0 to 3899, so sizes run from 100 to 3999 bytes.
    writeBytes(sub / name, textBytes(100 + generator() % 3900, i));
  }
}

void fillLargeText(const fs::path& dir, int megabytes) {
  writeBytes(dir / "large.txt", textBytes(static_cast<size_t>(megabytes) << 20, 128));
}

void fillLargeMixed(const fs::path& dir, int megabytes) {
  std::string bytes;
  for (int i = 0; i < megabytes / 4; ++i) bytes += i % 2 ? randomBytes(4u << 20, i) : textBytes(4u << 20, i);
  writeBytes(dir / "large.bin", bytes);
}

}  // namespace

// Both values are read from the environment during static initialization, so setting the variables
// later has no effect, and static initializers in other source files must not depend on them.
const int kMixedMegabytes = envInt("RARPARSER_BENCH_MIXED_MB", 256);
const int kSmallFiles = envInt("RARPARSER_BENCH_SMALL_FILES", 50000);

fs::path archiveOf(ArchiveKind kind) {
  switch (kind) {
    case kMixed:
      return cachedArchive("mixed-" + std::to_string(kMixedMegabytes) + "mb", "", fillMixed, kMixedMegabytes);
    case kSmall:
      return cachedArchive("small-" + std::to_string(kSmallFiles), "", fillSmall, kSmallFiles);
    case kSmallSolid:
      return cachedArchive("small-solid-" + std::to_string(kSmallFiles), "-s", fillSmall, kSmallFiles);
    case kHalfSmall:
      return cachedArchive("small-" + std::to_string(kSmallFiles / 2), "", fillSmall, kSmallFiles / 2);
    case kLargeTextItem:
      return cachedArchive("large-text-item-128mb", "", fillLargeText, 128);
    case kLargeMixedItem:
      return cachedArchive("large-mixed-item-128mb", "", fillLargeMixed, 128);
    case kDoubleSmall:
      return cachedArchive("small-" + std::to_string(kSmallFiles * 2), "", fillSmall, kSmallFiles * 2);
  }
  return {};
}

// ---- The module, as a host loads it ----------------------------------------------------------

const ViewerInfo& module() {
  // Initialized on the first call, with concurrent callers waiting; if loading throws, the next
  // call tries again.
  static const hostkit::ParserModule loaded = [] {
    hostkit::ParserModule m;
    std::string error;
    if (!hostkit::loadParserModule(RARPARSER_PATH, m, error)) throw std::runtime_error(error);
    return m;
  }();
  return loaded.descriptor;
}

Container::Container(const fs::path& archive, uint32_t fieldFlags)
    : hostkit::Container(module(), archive.string()) {
  if (!create(fieldFlags)) throw std::runtime_error("the module refused " + archive.string());
}

int32_t CountingStream::write(const void*, int64_t count) {
  bytes += count;
  // Reporting the full count tells the caller that everything was written, though the data is
  // dropped.
  return static_cast<int32_t>(count);
}

std::unique_ptr<ItemInfoEx> newRecord() { return hostkit::makeItemRecord(); }

JobResult moduleJob(const fs::path& archive, bool extract) {
  Container container(archive, 0);
  auto record = newRecord();
  CountingStream stream;
  JobResult result;
  const ViewerInfo& api = module();
  // A zero step means there is an item to handle; any other value ends the walk.
  for (int32_t step = api.getFirst(container.handle(), &record->info); step == 0;
       step = api.getNext(container.handle(), &record->info)) {
    ++result.items;
    // Without extract the call is skipped and result.bytes stays 0.
    if (extract && api.extractToStream(container.handle(), &record->info, stream.handle(), 0, 0) != 0) {
      throw std::runtime_error("the module failed an extraction");
    }
  }
  result.bytes = stream.bytes;
  return result;
}

// ---- The same job with the library alone -----------------------------------------------------

namespace {

int CALLBACK countData(UINT message, LPARAM user, LPARAM, LPARAM size) {
  // `user` is the address that libraryPass stored in UserData, and for this message the last
  // argument is the size of the data block.
  if (message == UCM_PROCESSDATA) *reinterpret_cast<int64_t*>(user) += size;
  return 0;
}

}  // namespace

JobResult libraryPass(const fs::path& archive, unsigned int mode, int operation, const LibraryCalls& calls) {
  std::string name = archive.string();
  JobResult result;
  RAROpenArchiveDataEx open{};
  open.ArcName = name.data();
  open.OpenMode = mode;
  open.Callback = countData;
  // The callback adds to result.bytes while items are processed, so result must stay in place
  // until the loop is done.
  open.UserData = reinterpret_cast<LPARAM>(&result.bytes);
  HANDLE handle = calls.open(&open);
  if (handle == nullptr || open.OpenResult != 0) throw std::runtime_error("the library refused " + name);
  // One header per thread keeps the structure off the stack and lets passes on several threads run
  // without sharing it.
  static thread_local RARHeaderDataEx header;
  while (calls.readHeader(handle, &header) == 0) {
    // What the module's walk skips: directory entries without data.
    if ((header.Flags & RHDF_DIRECTORY) == 0) ++result.items;
    // Processing is also what moves the library on to the next header, so directories go through
    // it too, although they are not counted.
    if (calls.process(handle, operation, nullptr, nullptr) != 0) {
      // The handle is a plain value with no destructor, so it must be closed before the throw.
      calls.close(handle);
      throw std::runtime_error("the library failed an item");
    }
  }
  calls.close(handle);
  return result;
}

JobResult libraryJob(const fs::path& archive, bool extract) {
  // Both cases open for extraction; on a solid archive even RAR_SKIP then has to unpack the data,
  // which makes it slower than a pass in RAR_OM_LIST.
  return libraryPass(archive, RAR_OM_EXTRACT, extract ? RAR_TEST : RAR_SKIP);
}

// Every header of the archive, directories included: the index of the list item.
int32_t entryCount(const fs::path& archive) {
  std::string name = archive.string();
  RAROpenArchiveDataEx open{};
  open.ArcName = name.data();
  open.OpenMode = RAR_OM_LIST;
  HANDLE handle = RAROpenArchiveEx(&open);
  if (handle == nullptr || open.OpenResult != 0) throw std::runtime_error("the library refused " + name);
  RARHeaderDataEx header{};
  int32_t count = 0;
  // An entry counts only after both calls succeed. Three entries have indexes 0 to 2, so the count
  // of 3 is the index just after them.
  while (RARReadHeaderEx(handle, &header) == 0 && RARProcessFile(handle, RAR_SKIP, nullptr, nullptr) == 0)
    ++count;
  RARCloseArchive(handle);
  return count;
}

const char* kindName(ArchiveKind kind) {
  switch (kind) {
    case kMixed:
      return "mixed";
    case kSmall:
      return "small";
    case kSmallSolid:
      return "small_solid";
    case kHalfSmall:
      return "half_small";
    case kLargeTextItem:
      return "large_text_item";
    case kLargeMixedItem:
      return "large_mixed_item";
    case kDoubleSmall:
      return "double_small";
  }
  return "?";
}

}  // namespace bench
