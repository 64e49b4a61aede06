// Memory stream against std::string for the same traffic, and DString growth.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dstring.h"
#include "streams/memory_stream.h"

namespace {

// Piece sizes should divide this evenly: 4096 gives 16384 calls and 65536 gives 1024. With another
// size the loops would run past the total while the reported byte count still used kTotal.
constexpr int64_t kTotal = int64_t{64} << 20;  // 64 MiB a run

std::vector<char> pieceOf(int64_t size) {
  std::vector<char> piece(size);
  // The cast keeps the low 8 bits, so index 9 gives 279 and stores 23. As 31 is odd, the pattern
  // runs through all 256 byte values before it repeats.
  for (int64_t i = 0; i < size; ++i) piece[i] = static_cast<char>(i * 31);
  return piece;
}

void BM_MemoryStreamWrite(benchmark::State& state) {
  const std::vector<char> piece = pieceOf(state.range(0));
  for (auto _ : state) {
    // A fresh stream per iteration puts construction, growth and destruction inside the timed
    // loop; a reused one would grow by another 64 MiB each time.
    auto stream = std::make_unique<CMemoryStream>();
    for (int64_t done = 0; done < kTotal; done += piece.size()) stream->write(piece.data(), piece.size());
    benchmark::DoNotOptimize(stream->getBlock(1));
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_StdStringAppend(benchmark::State& state) {
  const std::vector<char> piece = pieceOf(state.range(0));
  for (auto _ : state) {
    std::string text;
    for (int64_t done = 0; done < kTotal; done += piece.size()) text.append(piece.data(), piece.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_MemoryStreamRead(benchmark::State& state) {
  const int64_t pieceSize = state.range(0);
  const std::vector<char> piece = pieceOf(pieceSize);
  auto stream = std::make_unique<CMemoryStream>();
  // The fill comes before the timed loop, so the figures cover reading alone.
  for (int64_t done = 0; done < kTotal; done += pieceSize) stream->write(piece.data(), pieceSize);
  std::vector<char> buffer(pieceSize);
  for (auto _ : state) {
    // The fill or the previous pass leaves the position at the end; without the rewind the reads
    // would find nothing left.
    stream->seek(0);
    for (int64_t done = 0; done < kTotal; done += pieceSize) stream->read(buffer.data(), pieceSize);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_StdStringRead(benchmark::State& state) {
  const int64_t pieceSize = state.range(0);
  const std::vector<char> piece = pieceOf(pieceSize);
  std::string text;
  for (int64_t done = 0; done < kTotal; done += pieceSize) text.append(piece.data(), pieceSize);
  std::vector<char> buffer(pieceSize);
  for (auto _ : state) {
    // The offset lives in the loop, not in the string, so this measures bare copying as the
    // reference for the stream's reads.
    for (int64_t done = 0; done < kTotal; done += pieceSize)
      std::memcpy(buffer.data(), text.data() + done, pieceSize);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_DStringAppend16(benchmark::State& state) {
  const std::vector<char> piece = pieceOf(16);
  for (auto _ : state) {
    DString text;
    // 4194304 appends per iteration, so call overhead and growth weigh far more than with
    // 4096-byte pieces.
    for (int64_t done = 0; done < kTotal; done += 16) text.append(piece.data(), 16);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_StdStringAppend16(benchmark::State& state) {
  const std::vector<char> piece = pieceOf(16);
  for (auto _ : state) {
    std::string text;
    for (int64_t done = 0; done < kTotal; done += 16) text.append(piece.data(), 16);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

// Arg becomes state.range(0), the piece size. Stream and string cases take the same two sizes so
// that their figures compare.
BENCHMARK(BM_MemoryStreamWrite)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStringAppend)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryStreamRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStringRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DStringAppend16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStringAppend16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
