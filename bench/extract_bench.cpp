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
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"

namespace {

using namespace bench;

// ---- Benchmarks ------------------------------------------------------------------------------
//
// The machine this runs on may be shared, so the two sides of each comparison run in the same
// iteration, in alternating order, and the ratio is taken from their summed times: drift in the
// machine's load then affects both alike.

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
  auto record = newRecord();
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
