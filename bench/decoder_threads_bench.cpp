// The UnRAR library's own RAR5 decoder threads: one large item (128 MiB of text, or of text and
// random data in turns) tested with the
// module's build of the library and with the same sources built the other way round (with decoder
// threads where the module's build has none, without where it has them), alone and with several
// containers at once, as an engine indexing many files runs them.
//
// The figures decide whether the module keeps the decoder threads: they must make a single large
// item clearly faster, and must not slow down the engine's usual case, many containers at once.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace bench;

// The library built with the decoder-thread setting the module's build does not have.
const LibraryCalls& otherBuild() {
  static const LibraryCalls calls = [] {
    void* library = dlopen(UNRAR_OTHER_THREADS_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(std::string("cannot load ") + UNRAR_OTHER_THREADS_PATH);
    LibraryCalls loaded;
    loaded.open = reinterpret_cast<decltype(&RAROpenArchiveEx)>(dlsym(library, "RAROpenArchiveEx"));
    loaded.readHeader = reinterpret_cast<decltype(&RARReadHeaderEx)>(dlsym(library, "RARReadHeaderEx"));
    loaded.process = reinterpret_cast<decltype(&RARProcessFile)>(dlsym(library, "RARProcessFile"));
    loaded.close = reinterpret_cast<decltype(&RARCloseArchive)>(dlsym(library, "RARCloseArchive"));
    if (!loaded.open || !loaded.readHeader || !loaded.process || !loaded.close)
      throw std::runtime_error("the other build lacks an entry point");
    return loaded;
  }();
  return calls;
}

// `containers` threads at once, each testing the large item once with `calls`; the bytes of all.
int64_t testConcurrently(const fs::path& archive, int containers, const LibraryCalls& calls) {
  std::vector<JobResult> results(static_cast<size_t>(containers));
  std::vector<std::thread> threads;
  for (int i = 0; i < containers; ++i) {
    threads.emplace_back(
        [&, i] { results[static_cast<size_t>(i)] = libraryPass(archive, RAR_OM_EXTRACT, RAR_TEST, calls); });
  }
  for (std::thread& thread : threads) thread.join();
  int64_t bytes = 0;
  for (const JobResult& result : results) bytes += result.bytes;
  return bytes;
}

// Both builds in each iteration, in alternating order, so that drift in a shared machine's load
// affects both alike; the ratio is taken from the summed times.
void decoderThreads(benchmark::State& state) {
  const ArchiveKind kind = static_cast<ArchiveKind>(state.range(0));
  const int containers = static_cast<int>(state.range(1));
  const fs::path archive = archiveOf(kind);
  const LibraryCalls linked;
  const LibraryCalls& other = otherBuild();
  double linkedSeconds = 0, otherSeconds = 0;
  int64_t linkedBytes = 0, otherBytes = 0;
  int64_t round = 0;
  for (auto _ : state) {
    const auto linkedRun = [&] { linkedBytes = testConcurrently(archive, containers, linked); };
    const auto otherRun = [&] { otherBytes = testConcurrently(archive, containers, other); };
    if (round++ % 2 == 0) {
      linkedSeconds += secondsOf(linkedRun);
      otherSeconds += secondsOf(otherRun);
    } else {
      otherSeconds += secondsOf(otherRun);
      linkedSeconds += secondsOf(linkedRun);
    }
  }
  if (linkedBytes != otherBytes || linkedBytes == 0)
    state.SkipWithError("the two builds tested different bytes");
  const double rounds = static_cast<double>(state.iterations());
  const bool linkedHasThreads = RARPARSER_UNRAR_DECODER_THREADS != 0;
  const double threadedSeconds = linkedHasThreads ? linkedSeconds : otherSeconds;
  const double singleSeconds = linkedHasThreads ? otherSeconds : linkedSeconds;
  state.SetLabel(std::string(kindName(kind)) + ", " + std::to_string(containers) + " container(s) at once, " +
                 std::to_string(linkedBytes) + " bytes; module's build " +
                 (linkedHasThreads ? "with" : "without") + " decoder threads");
  state.counters["threads_ms"] = 1000 * threadedSeconds / rounds;
  state.counters["no_threads_ms"] = 1000 * singleSeconds / rounds;
  state.counters["threads_MBps"] = static_cast<double>(linkedBytes) * rounds / threadedSeconds / 1e6;
  state.counters["no_threads_MBps"] = static_cast<double>(linkedBytes) * rounds / singleSeconds / 1e6;
  // Above 1: the decoder threads are faster.
  state.counters["speedup_of_threads"] = singleSeconds / threadedSeconds;
}

BENCHMARK(decoderThreads)
    ->ArgNames({"item", "containers"})
    ->ArgsProduct({{kLargeTextItem, kLargeMixedItem},
                   {1, 2, 4, static_cast<int64_t>(std::max(1u, std::thread::hardware_concurrency()))}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
