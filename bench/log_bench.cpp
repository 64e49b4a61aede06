// Cost of the debug log: a call site while the log is off, and whole lines per second to the host's
// callback and to the log file, from one and from eight threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "foundation/debug_log.h"

namespace {

void discardLine(const char* line) { benchmark::DoNotOptimize(line); }
void discardPiece(const char*) {}

// The loop alone, for reference: the figures below include its cost.
void BM_EmptyLoop(benchmark::State& state) {
  int64_t value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(++value);
}
BENCHMARK(BM_EmptyLoop);

// A call site as the reader writes it, with the log off: one test, nothing formatted.
void BM_DisabledLogValue(benchmark::State& state) {
  gDebugLog->setLineCallback(nullptr);
  int64_t value = 0;
  for (auto _ : state) {
    if (logActive()) gDebugLog->logValue("Archive flags: ", value);
    benchmark::DoNotOptimize(++value);
  }
}
BENCHMARK(BM_DisabledLogValue);

void BM_DisabledTrace(benchmark::State& state) {
  gDebugLog->setLineCallback(nullptr);
  int32_t headers = 0;
  for (auto _ : state) {
    DFunctionTrace trace("RarReader::ReadFileHeader #", [&](DString& d) { d.appendInt(headers); });
    benchmark::DoNotOptimize(++headers);
  }
}
BENCHMARK(BM_DisabledTrace);

// One logValue line per iteration, handed to a callback that does nothing.
void BM_LinesToCallback(benchmark::State& state) {
  if (state.thread_index() == 0) {
    platform::setDebugSink(discardPiece);
    gDebugLog->setLineCallback(discardLine);
  }
  int64_t value = 0;
  for (auto _ : state) {
    if (logActive()) gDebugLog->logValue("Archive flags: ", ++value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinesToCallback)->Threads(1)->Threads(8)->UseRealTime();

// A log of its own whose file lives in a private directory; no callback, so lines go to the file only.
std::filesystem::path benchDirectory() {
  static const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("log_bench_" + std::to_string(std::random_device()()));
  return directory;
}

DDebugLog& fileLog() {
  static std::unique_ptr<DDebugLog> log = [] {
    std::filesystem::path directory = benchDirectory();
    std::filesystem::create_directories(directory);
    setenv("TMPDIR", directory.c_str(), 1);
    platform::setDebugSink(discardPiece);
    auto made = std::make_unique<DDebugLog>();
    made->setLineCallback(discardLine);
    made->log("$trunc");
    made->setLineCallback(nullptr);  // the open file keeps the log enabled
    return made;
  }();
  return *log;
}

void BM_LinesToFile(benchmark::State& state) {
  DDebugLog& log = fileLog();
  int64_t value = 0;
  for (auto _ : state) {
    if (log.enabled.load(std::memory_order_relaxed)) log.logValue("Archive flags: ", ++value);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0 && !log.logFileOpen()) state.SkipWithError("log file did not open");
}
BENCHMARK(BM_LinesToFile)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(benchDirectory(), ignored);
  return 0;
}
