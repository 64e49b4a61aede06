// Extraction and listing through the module (loaded with dlopen, driven through the public header
// as the search engine drives it) against the same job done directly with the UnRAR library, and
// the cost of building the archive file list page for growing archives.
//
// The archives are made once with the rar tool and kept under $TMPDIR/rarparser-bench-cache (making
// 256 MB takes a while); delete that directory to make them again. Sizes can be reduced with
// RARPARSER_BENCH_MIXED_MB (default 256) and RARPARSER_BENCH_SMALL_FILES (default 50000).
//
// Goals: the module moves at least 0.97 of the library's bytes per second, and doubling the entries
// at most doubles the time to build the page (plus 10 %).
#ifndef _UNIX
#define _UNIX
#endif
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unrar/dll.hpp>
#include <vector>

#include "hostkit/container.h"
#include "hostkit/host_stream.h"
#include "hostkit/item_record.h"
#include "hostkit/parser_module.h"
#include "qvx_parser.h"

namespace {

namespace fs = std::filesystem;

// ---- Archives, made once ---------------------------------------------------------------------

int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::atoi(text) : fallback;
}

fs::path cacheDir() {
  const char* base = std::getenv("TMPDIR");
  fs::path dir = fs::path(base != nullptr && *base != 0 ? base : "/tmp") / "rarparser-bench-cache";
  fs::create_directories(dir);
  return dir;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string textBytes(size_t size, uint64_t seed) {
  static const char* const kWords[] = {"archive", "index", "search", "engine", "document", "module",
                                       "stream",  "block", "header", "volume", "entry",    "page"};
  std::mt19937_64 generator(seed);
  std::string text;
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
  if (fs::exists(archive)) return archive;
  const fs::path scratch = cacheDir() / (name + ".tmp");
  fs::remove_all(scratch);
  fs::create_directories(scratch / "files");
  std::fprintf(stderr, "making %s (once; cached in %s)\n", archive.c_str(), cacheDir().c_str());
  fill(scratch / "files", parameter);
  run("cd '" + (scratch / "files").string() + "' && rar a -idq -r " + rarSwitches +
      " ../made.rar '*' > /dev/null");
  fs::rename(scratch / "made.rar", archive);
  fs::remove_all(scratch);
  return archive;
}

// 4 MiB files, text and random alternating.
void fillMixed(const fs::path& dir, int megabytes) {
  for (int i = 0; i < megabytes / 4; ++i) {
    const size_t size = 4u << 20;
    writeBytes(dir / ("part" + std::to_string(i) + (i % 2 ? ".bin" : ".txt")),
               i % 2 ? randomBytes(size, i) : textBytes(size, i));
  }
}

// Small text files of 100 to 4,000 bytes, 1,000 per directory.
void fillSmall(const fs::path& dir, int count) {
  std::mt19937_64 generator(count);
  char name[48];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "d%d", i / 1000);
    const fs::path sub = dir / name;
    if (i % 1000 == 0) fs::create_directories(sub);
    std::snprintf(name, sizeof name, "f%d.txt", i);
    writeBytes(sub / name, textBytes(100 + generator() % 3900, i));
  }
}

const int kMixedMegabytes = envInt("RARPARSER_BENCH_MIXED_MB", 256);
const int kSmallFiles = envInt("RARPARSER_BENCH_SMALL_FILES", 50000);

enum ArchiveKind { kMixed, kSmall, kSmallSolid, kHalfSmall };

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
  }
  return {};
}

// ---- The module, as a host loads it ----------------------------------------------------------

const ViewerInfo& module() {
  static const hostkit::ParserModule loaded = [] {
    hostkit::ParserModule m;
    std::string error;
    if (!hostkit::loadParserModule(RARPARSER_PATH, m, error)) throw std::runtime_error(error);
    return m;
  }();
  return loaded.descriptor;
}

// A container of the module; the module refusing the archive ends the benchmark.
class Container : public hostkit::Container {
 public:
  Container(const fs::path& archive, uint32_t fieldFlags) : hostkit::Container(module(), archive.string()) {
    if (!create(fieldFlags)) throw std::runtime_error("the module refused " + archive.string());
  }
};

// A host memory stream that only counts.
class CountingStream : public hostkit::HostStreamBase {
 public:
  int64_t bytes = 0;

 private:
  int32_t write(const void*, int64_t count) override {
    bytes += count;
    return static_cast<int32_t>(count);
  }
};

struct JobResult {
  int64_t items = 0;
  int64_t bytes = 0;
};

JobResult moduleJob(const fs::path& archive, bool extract) {
  Container container(archive, 0);
  auto record = hostkit::makeItemRecord();
  CountingStream stream;
  JobResult result;
  const ViewerInfo& api = module();
  for (int32_t step = api.getFirst(container.handle(), &record->info); step == 0;
       step = api.getNext(container.handle(), &record->info)) {
    ++result.items;
    if (extract && api.extractToStream(container.handle(), &record->info, stream.handle(), 0, 0) != 0) {
      throw std::runtime_error("the module failed an extraction");
    }
  }
  result.bytes = stream.bytes;
  return result;
}

// ---- The same job with the library alone -----------------------------------------------------

int CALLBACK countData(UINT message, LPARAM user, LPARAM, LPARAM size) {
  if (message == UCM_PROCESSDATA) *reinterpret_cast<int64_t*>(user) += size;
  return 0;
}

JobResult libraryJob(const fs::path& archive, bool extract) {
  std::string name = archive.string();
  JobResult result;
  RAROpenArchiveDataEx open{};
  open.ArcName = name.data();
  open.OpenMode = RAR_OM_EXTRACT;
  open.Callback = countData;
  open.UserData = reinterpret_cast<LPARAM>(&result.bytes);
  HANDLE handle = RAROpenArchiveEx(&open);
  if (handle == nullptr || open.OpenResult != 0) throw std::runtime_error("the library refused " + name);
  RARHeaderDataEx header{};
  while (RARReadHeaderEx(handle, &header) == 0) {
    // What the module's walk skips: directory entries without data.
    if ((header.Flags & RHDF_DIRECTORY) == 0) ++result.items;
    if (RARProcessFile(handle, extract ? RAR_TEST : RAR_SKIP, nullptr, nullptr) != 0) {
      RARCloseArchive(handle);
      throw std::runtime_error("the library failed an item");
    }
  }
  RARCloseArchive(handle);
  return result;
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
  while (RARReadHeaderEx(handle, &header) == 0 && RARProcessFile(handle, RAR_SKIP, nullptr, nullptr) == 0)
    ++count;
  RARCloseArchive(handle);
  return count;
}

// ---- Benchmarks ------------------------------------------------------------------------------
//
// The machine this runs on may be shared, so the two sides of each comparison run in the same
// iteration, in alternating order, and the ratio is taken from their summed times: drift in the
// machine's load then affects both alike.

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
  }
  return "?";
}

double secondsOf(const auto& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Module against library on one archive: extraction of every item (extract) or the walk alone.
void compareJobs(benchmark::State& state, bool extract) {
  const ArchiveKind kind = static_cast<ArchiveKind>(state.range(0));
  const fs::path archive = archiveOf(kind);
  double moduleSeconds = 0, librarySeconds = 0;
  JobResult viaModule, viaLibrary;
  int64_t round = 0;
  for (auto _ : state) {
    const auto moduleRun = [&] { viaModule = moduleJob(archive, extract); };
    const auto libraryRun = [&] { viaLibrary = libraryJob(archive, extract); };
    if (round++ % 2 == 0) {
      moduleSeconds += secondsOf(moduleRun);
      librarySeconds += secondsOf(libraryRun);
    } else {
      librarySeconds += secondsOf(libraryRun);
      moduleSeconds += secondsOf(moduleRun);
    }
  }
  if (viaModule.bytes != viaLibrary.bytes)
    state.SkipWithError("the module and the library moved different bytes");
  const double rounds = static_cast<double>(state.iterations());
  state.SetLabel(std::string(kindName(kind)) + ", " + std::to_string(viaModule.items) + " items, " +
                 std::to_string(viaModule.bytes) + " bytes");
  state.counters["module_ms"] = 1000 * moduleSeconds / rounds;
  state.counters["library_ms"] = 1000 * librarySeconds / rounds;
  if (extract) {
    state.counters["module_MBps"] = viaModule.bytes * rounds / moduleSeconds / 1e6;
    state.counters["library_MBps"] = viaLibrary.bytes * rounds / librarySeconds / 1e6;
  }
  // Throughput of the module relative to the library: goal >= 0.97.
  state.counters["module_vs_library"] = librarySeconds / moduleSeconds;
}

void BM_Extract(benchmark::State& state) { compareJobs(state, true); }
void BM_List(benchmark::State& state) { compareJobs(state, false); }

// A fresh container asked for the list item builds the page: a header walk, an item fill and a
// row per entry.
int64_t buildPage(const fs::path& archive, int32_t count) {
  Container container(archive, QVX_WANT_FILE_LIST);
  auto record = hostkit::makeItemRecord();
  if (module().getInfoByIndex(container.handle(), count, &record->info) != 0 ||
      std::strcmp(record->info.itemName, QVX_LIST_ITEM_NAME) != 0) {
    throw std::runtime_error("no list item at the expected index");
  }
  return record->info.size64;
}

// The page for half the entries against the page for all of them: goal time ratio <= 2.2.
void BM_BuildPage(benchmark::State& state) {
  const fs::path half = archiveOf(kHalfSmall), full = archiveOf(kSmall);
  const int32_t halfCount = entryCount(half), fullCount = entryCount(full);
  double halfSeconds = 0, fullSeconds = 0;
  int64_t halfBytes = 0, fullBytes = 0;
  int64_t round = 0;
  for (auto _ : state) {
    const auto halfRun = [&] { halfBytes = buildPage(half, halfCount); };
    const auto fullRun = [&] { fullBytes = buildPage(full, fullCount); };
    if (round++ % 2 == 0) {
      halfSeconds += secondsOf(halfRun);
      fullSeconds += secondsOf(fullRun);
    } else {
      fullSeconds += secondsOf(fullRun);
      halfSeconds += secondsOf(halfRun);
    }
  }
  const double rounds = static_cast<double>(state.iterations());
  state.SetLabel(std::to_string(halfCount) + " entries: " + std::to_string(halfBytes) + " bytes; " +
                 std::to_string(fullCount) + " entries: " + std::to_string(fullBytes) + " bytes");
  state.counters["half_ms"] = 1000 * halfSeconds / rounds;
  state.counters["full_ms"] = 1000 * fullSeconds / rounds;
  state.counters["full_vs_half"] = fullSeconds / halfSeconds;
}

BENCHMARK(BM_Extract)
    ->Arg(kMixed)
    ->Arg(kSmall)
    ->Arg(kSmallSolid)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List)->Arg(kMixed)->Arg(kSmall)->Arg(kSmallSolid)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPage)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
