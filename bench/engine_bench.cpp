// The engine's whole job, walks, the page, item information, random extraction and containers on many
// threads, each against what the UnRAR library alone needs for the same, in one run.
//
// Goals (each a ratio printed as a counter):
//   engine job (walk with the list flag, extract each item as reached, then the page) >= 0.95 of one
//     library RAR_TEST pass, solid and not;
//   walk >= 0.95 of the library's RAR_OM_LIST header loop, solid and not; with TZ unset >= 1.2 times
//     as fast as that loop over the system's shared library (when installed);
//   the page after a complete walk <= 10 % of the walk;
//   item information by index after a walk <= 2 us a call whatever the index;
//   8 threads >= 0.8 of the library's 8-thread aggregate and >= 5 times the module's 1-thread figure.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace bench;

// ---- The library alone ----------------------------------------------------------------------------

// The system's libunrar, when installed; null otherwise.
const LibraryCalls* systemLibrary() {
  static const LibraryCalls* calls = []() -> const LibraryCalls* {
    void* library = dlopen("libunrar.so.5", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static LibraryCalls loaded;
    loaded.open = reinterpret_cast<decltype(&RAROpenArchiveEx)>(dlsym(library, "RAROpenArchiveEx"));
    loaded.readHeader = reinterpret_cast<decltype(&RARReadHeaderEx)>(dlsym(library, "RARReadHeaderEx"));
    loaded.process = reinterpret_cast<decltype(&RARProcessFile)>(dlsym(library, "RARProcessFile"));
    loaded.close = reinterpret_cast<decltype(&RARCloseArchive)>(dlsym(library, "RARCloseArchive"));
    return loaded.open && loaded.readHeader && loaded.process && loaded.close ? &loaded : nullptr;
  }();
  return calls;
}

// ---- The module ------------------------------------------------------------------------------------

const ViewerInfo& api() { return module(); }

// The engine's job: the walk with the list flag, each item extracted as it is reached, the page last.
JobResult engineJob(const fs::path& archive) {
  Container container(archive, QVX_WANT_FILE_LIST);
  auto record = newRecord();
  CountingStream stream, page;
  JobResult result;
  for (int32_t step = api().getFirst(container.handle(), &record->info); step == 0;
       step = api().getNext(container.handle(), &record->info)) {
    const bool isPage = std::strcmp(record->info.itemName, QVX_LIST_ITEM_NAME) == 0;
    if (!isPage) ++result.items;
    if (api().extractToStream(container.handle(), &record->info, (isPage ? page : stream).handle(), 0, 0) !=
        0)
      throw std::runtime_error("the module failed an extraction");
  }
  if (page.bytes == 0) throw std::runtime_error("no page");
  result.bytes = stream.bytes;
  return result;
}

int64_t walk(void* handle, uint32_t* lastIndex = nullptr) {
  auto record = newRecord();
  int64_t items = 0;
  for (int32_t step = api().getFirst(handle, &record->info); step == 0;
       step = api().getNext(handle, &record->info)) {
    ++items;
    if (lastIndex != nullptr) *lastIndex = static_cast<uint32_t>(record->info.index32);
  }
  return items;
}

// Two sides of a comparison in the same iteration, in alternating order, so that drift in the
// machine's load affects both alike.
template <class A, class B>
void alternate(benchmark::State& state, double& secondsA, double& secondsB, A&& a, B&& b) {
  int64_t round = 0;
  for (auto _ : state) {
    if (round++ % 2 == 0) {
      secondsA += secondsOf(a);
      secondsB += secondsOf(b);
    } else {
      secondsB += secondsOf(b);
      secondsA += secondsOf(a);
    }
  }
}

void setZone(bool set) {
  if (set) {
    ::setenv("TZ", "Europe/Berlin", 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// ---- Benchmarks ------------------------------------------------------------------------------------

void BM_EngineJob(benchmark::State& state) {
  const fs::path archive = archiveOf(static_cast<ArchiveKind>(state.range(0)));
  double moduleSeconds = 0, librarySeconds = 0;
  JobResult viaModule, viaLibrary;
  alternate(
      state, moduleSeconds, librarySeconds, [&] { viaModule = engineJob(archive); },
      [&] { viaLibrary = libraryPass(archive, RAR_OM_EXTRACT, RAR_TEST); });
  if (viaModule.bytes != viaLibrary.bytes) state.SkipWithError("different bytes");
  state.SetLabel(std::string(kindName(static_cast<ArchiveKind>(state.range(0)))) + ", " +
                 std::to_string(viaModule.items) + " items");
  state.counters["module_ms"] = 1000 * moduleSeconds / static_cast<double>(state.iterations());
  state.counters["library_ms"] = 1000 * librarySeconds / static_cast<double>(state.iterations());
  state.counters["module_vs_library"] = librarySeconds / moduleSeconds;  // goal >= 0.95
}

// range(0): the archive; range(1): 1 with TZ set, 0 with it unset.
void BM_Walk(benchmark::State& state) {
  const fs::path archive = archiveOf(static_cast<ArchiveKind>(state.range(0)));
  setZone(state.range(1) != 0);
  double moduleSeconds = 0, librarySeconds = 0, systemSeconds = 0;
  int64_t moduleItems = 0, libraryItems = 0;
  const LibraryCalls* system = systemLibrary();
  alternate(
      state, moduleSeconds, librarySeconds,
      [&] {
        Container container(archive, 0);
        moduleItems = walk(container.handle());
      },
      [&] { libraryItems = libraryPass(archive, RAR_OM_LIST, RAR_SKIP).items; });
  if (system != nullptr) {
    for (int64_t i = 0; i < state.iterations(); ++i)
      systemSeconds += secondsOf([&] { libraryPass(archive, RAR_OM_LIST, RAR_SKIP, *system); });
  }
  setZone(true);
  if (moduleItems != libraryItems) state.SkipWithError("different item counts");
  const double rounds = static_cast<double>(state.iterations());
  state.SetLabel(std::string(kindName(static_cast<ArchiveKind>(state.range(0)))) +
                 (state.range(1) != 0 ? ", TZ set" : ", TZ unset"));
  state.counters["module_ms"] = 1000 * moduleSeconds / rounds;
  state.counters["library_ms"] = 1000 * librarySeconds / rounds;
  state.counters["module_vs_library"] = librarySeconds / moduleSeconds;  // goal >= 0.95
  if (system != nullptr) {
    state.counters["system_library_ms"] = 1000 * systemSeconds / rounds;
    state.counters["module_vs_system_library"] = systemSeconds / moduleSeconds;  // goal >= 1.2, TZ unset
  }
}

// The page after a complete walk, and item information by index on the same container.
void BM_PageAndInfoAfterWalk(benchmark::State& state) {
  const fs::path archive = archiveOf(kSmall);
  double walkSeconds = 0, pageSeconds = 0, infoSeconds = 0;
  int64_t infoCalls = 0;
  for (auto _ : state) {
    Container container(archive, QVX_WANT_FILE_LIST);
    uint32_t listIndex = 0;
    walkSeconds += secondsOf([&] { walk(container.handle(), &listIndex); });
    auto record = newRecord();
    CountingStream page;
    pageSeconds += secondsOf([&] {
      if (api().getInfoByIndex(container.handle(), static_cast<int32_t>(listIndex), &record->info) != 0 ||
          api().extractToStream(container.handle(), &record->info, page.handle(), 0, 0) != 0)
        throw std::runtime_error("no page");
    });
    std::vector<int32_t> order(listIndex);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    infoSeconds += secondsOf([&] {
      for (int32_t index : order) {
        if (api().getInfoByIndex(container.handle(), index, &record->info) != 0)
          throw std::runtime_error("info");
      }
    });
    infoCalls += static_cast<int64_t>(order.size());
  }
  state.counters["walk_ms"] = 1000 * walkSeconds / static_cast<double>(state.iterations());
  state.counters["page_ms"] = 1000 * pageSeconds / static_cast<double>(state.iterations());
  state.counters["page_vs_walk"] = pageSeconds / walkSeconds;                               // goal <= 0.10
  state.counters["info_us_per_call"] = 1e6 * infoSeconds / static_cast<double>(infoCalls);  // goal <= 2
}

// Item information and extraction for 20 shuffled indexes on a fresh container.
void BM_ShuffledExtraction(benchmark::State& state) {
  const fs::path archive = archiveOf(static_cast<ArchiveKind>(state.range(0)));
  const int32_t entries = entryCount(archive);
  std::mt19937 random(7);
  double seconds = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    Container container(archive, 0);
    auto record = newRecord();
    CountingStream stream;
    seconds += secondsOf([&] {
      for (int i = 0; i < 20; ++i) {
        const auto index = static_cast<int32_t>(random() % static_cast<uint32_t>(entries));
        if (api().getInfoByIndex(container.handle(), index, &record->info) != 0 ||
            api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0) != 0)
          throw std::runtime_error("index " + std::to_string(index));
      }
    });
    calls += 20;
  }
  state.SetLabel(kindName(static_cast<ArchiveKind>(state.range(0))));
  state.counters["ms_per_call"] = 1000 * seconds / static_cast<double>(calls);
}

// N containers on N threads, each walking the archive, against N library header loops.
double itemsPerSecond(int threads, const auto& job) {
  std::atomic<int64_t> items{0};
  const double seconds = secondsOf([&] {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back([&] { items += job(); });
    for (std::thread& worker : workers) worker.join();
  });
  return static_cast<double>(items.load()) / seconds;
}

void BM_Threads(benchmark::State& state) {
  const fs::path archive = archiveOf(kHalfSmall);
  const int threads = static_cast<int>(state.range(0));
  setZone(state.range(1) != 0);
  const auto moduleWalk = [&] {
    Container container(archive, 0);
    return walk(container.handle());
  };
  const auto libraryWalk = [&] { return libraryPass(archive, RAR_OM_LIST, RAR_SKIP).items; };
  double module = 0, library = 0, moduleAlone = 0;
  for (auto _ : state) {
    module += itemsPerSecond(threads, moduleWalk);
    library += itemsPerSecond(threads, libraryWalk);
    moduleAlone += itemsPerSecond(1, moduleWalk);
  }
  setZone(true);
  const double rounds = static_cast<double>(state.iterations());
  state.SetLabel(std::to_string(threads) + (state.range(1) != 0 ? " threads, TZ set" : " threads, TZ unset"));
  state.counters["module_items_per_s"] = module / rounds;
  state.counters["library_items_per_s"] = library / rounds;
  state.counters["module_vs_library"] = module / library;         // goal at 8 threads >= 0.8
  state.counters["module_vs_one_thread"] = module / moduleAlone;  // goal at 8 threads >= 5
}

BENCHMARK(BM_EngineJob)->Arg(kSmall)->Arg(kSmallSolid)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)
    ->Args({kSmall, 1})
    ->Args({kSmall, 0})
    ->Args({kSmallSolid, 1})
    ->Args({kSmallSolid, 0})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageAndInfoAfterWalk)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShuffledExtraction)->Arg(kSmall)->Arg(kSmallSolid)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Threads)->ArgsProduct({{1, 2, 4, 8}, {1, 0}})->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
