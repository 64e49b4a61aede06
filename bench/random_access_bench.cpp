// Single items out of order: item information and extraction of shuffled indexes against the same
// for items in order, per item (the median), on a fresh container as a new user has it; and items
// past the index's bound, reached through the container's test seam for that bound.
//
// Goals (each a ratio printed as a counter):
//   shuffled item <= 3 times an in-order item, 50,000 and 100,000 items, not solid;
//   an item past the index's bound <= 3 times an in-order item times the sparse stride.
// The engine's job and the walk are engine_bench's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "container/item_index.h"
#include "container/rar_container.h"
#include "streams/stream.h"

namespace {

using namespace bench;

constexpr int kItemsPerRound = 100;

// A module-side stream that only counts.
class CountingSink final : public DStreamBase {
 public:
  int64_t getLength() override { return bytes; }
  int64_t getPosition() override { return bytes; }
  int32_t read(void*, int64_t) override { return -1; }
  int32_t write(const void*, int64_t count) override {
    bytes += count;
    return static_cast<int32_t>(count);
  }
  int32_t seek(int64_t) override { return -1; }
  int32_t setLength(int64_t) override { return -1; }
  bool canWrite() override { return true; }
  bool canRead() override { return false; }
  bool canSeek() override { return false; }

  int64_t bytes = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds of item information plus extraction for each index in turn, through the host interface.
std::vector<double> hostItemSeconds(const fs::path& archive, const std::vector<int32_t>& indexes) {
  Container container(archive, 0);
  auto record = newRecord();
  CountingStream stream;
  const ViewerInfo& api = module();
  std::vector<double> seconds;
  for (int32_t index : indexes) {
    seconds.push_back(secondsOf([&] {
      if (api.getInfoByIndex(container.handle(), index, &record->info) != 0 ||
          api.extractToStream(container.handle(), &record->info, stream.handle(), 0, 0) != 0)
        throw std::runtime_error("index " + std::to_string(index));
    }));
  }
  return seconds;
}

// The same on a container of the module's own classes whose index holds at most `indexBytes`.
std::vector<double> boundedItemSeconds(const fs::path& archive, size_t indexBytes,
                                       const std::vector<int32_t>& indexes) {
  const std::string name = archive.string();
  InputDescriptor input{};
  input.structSize = QVX_INPUT_KEPT_SIZE;
  input.name = name.c_str();
  RarContainer container(&input);
  container.setIndexLimitForTesting(indexBytes);
  ContainerParams params{};
  container.setParams(&params);
  if (!container.initialize()) throw std::runtime_error("the container refused " + name);
  auto record = newRecord();
  CountingSink sink;
  std::vector<double> seconds;
  for (int32_t index : indexes) {
    seconds.push_back(secondsOf([&] {
      if (container.getInfoByIndex(index, &record->info) != 0 ||
          container.extractToStream(&record->info, &sink, 0, 0) != 0)
        throw std::runtime_error("index " + std::to_string(index));
    }));
  }
  return seconds;
}

std::vector<int32_t> inOrder(int32_t first, int32_t count) {
  std::vector<int32_t> indexes(static_cast<size_t>(count));
  std::iota(indexes.begin(), indexes.end(), first);
  return indexes;
}

std::vector<int32_t> shuffledFrom(int32_t first, int32_t last, int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int32_t> indexes;
  for (int i = 0; i < count; ++i)
    indexes.push_back(first + static_cast<int32_t>(random() % static_cast<uint32_t>(last - first)));
  return indexes;
}

// range(0): the archive.
void BM_ShuffledAgainstInOrder(benchmark::State& state) {
  const auto kind = static_cast<ArchiveKind>(state.range(0));
  const fs::path archive = archiveOf(kind);
  const int32_t entries = entryCount(archive);
  std::vector<double> ordered, shuffled;
  uint32_t seed = 1;
  for (auto _ : state) {
    const std::vector<double> a = hostItemSeconds(archive, inOrder(entries / 3, kItemsPerRound));
    const std::vector<double> b = hostItemSeconds(archive, shuffledFrom(0, entries, kItemsPerRound, seed++));
    ordered.insert(ordered.end(), a.begin(), a.end());
    shuffled.insert(shuffled.end(), b.begin(), b.end());
  }
  state.SetLabel(std::string(kindName(kind)) + ", " + std::to_string(entries) + " entries");
  state.counters["in_order_us"] = 1e6 * median(ordered);
  state.counters["shuffled_us"] = 1e6 * median(shuffled);
  state.counters["shuffled_vs_in_order"] = median(shuffled) / median(ordered);  // goal <= 3
}

// Items past an index of 1 MiB (which holds about a quarter of the 50,000 items) in the archive's
// second half: in order (from the start) and shuffled.
void BM_PastTheIndexBound(benchmark::State& state) {
  const fs::path archive = archiveOf(kSmall);
  const int32_t entries = entryCount(archive);
  constexpr size_t kIndexBytes = size_t{1} << 20;
  std::vector<double> ordered, shuffled;
  uint32_t seed = 1;
  for (auto _ : state) {
    const std::vector<double> a = boundedItemSeconds(archive, kIndexBytes, inOrder(0, entries));
    ordered.insert(ordered.end(), a.begin() + entries / 2, a.end());
    const std::vector<double> b =
        boundedItemSeconds(archive, kIndexBytes, shuffledFrom(entries / 2, entries, kItemsPerRound, seed++));
    shuffled.insert(shuffled.end(), b.begin() + 1, b.end());  // the first one reads up to the bound
  }
  const double stride = ItemIndex::kInitialSparseStride;
  state.SetLabel(std::to_string(entries) + " entries, the second half past the bound");
  state.counters["in_order_us"] = 1e6 * median(ordered);
  state.counters["past_bound_us"] = 1e6 * median(shuffled);
  state.counters["past_bound_vs_in_order_times_stride"] =
      median(shuffled) / (median(ordered) * stride);  // goal <= 3
}

BENCHMARK(BM_ShuffledAgainstInOrder)
    ->Arg(kSmall)
    ->Arg(kDoubleSmall)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PastTheIndexBound)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
