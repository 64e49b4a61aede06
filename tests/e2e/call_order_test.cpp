// Any valid request is served whatever came before it: the same item again in every pair of forms,
// earlier items, after the walk ended, after a failed item, and an extraction in the middle of a walk,
// which then goes on after the item it returned last. Solid archives (where reaching an item
// decodes the ones before it) and non-solid ones, each result compared with one clean extraction
// from a fresh container.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_host.h"

namespace {

using namespace testhost;
using namespace testsupport;

const ViewerInfo& api() { return descriptor(); }

std::unique_ptr<ItemInfoEx> recordAt(void* handle, int32_t index) {
  auto record = makeRecordEx();
  if (api().getInfoByIndex(handle, index, &record->info) != 0) return nullptr;
  return record;
}

// Six items, compressible and not, so that a solid archive really chains them.
std::map<std::string, std::string> itemContents() {
  std::mt19937_64 generator(42);
  auto noise = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
  };
  auto text = [](size_t size, const std::string& word) {
    std::string out;
    for (int line = 0; out.size() < size; ++line) out += word + " " + std::to_string(line) + "\n";
    out.resize(size);
    return out;
  };
  return {{"0.txt", text(90000, "zero")}, {"1.bin", noise(40000)},
          {"2.txt", text(120000, "two")}, {"3.txt", "3"},
          {"4.bin", noise(70001)},        {"5.txt", text(30000, "five")}};
}

// An archive of itemContents() and what one clean extraction of each item gives.
struct Fixture {
  fs::path archive;
  std::vector<std::string> names;
  std::vector<std::string> clean;
};

class CallOrderBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    storage_ = new TempDir;
    fixtures_.clear();
    for (bool solid : {false, true}) {
      Fixture& fixture = fixtures_[solid];
      const fs::path work = *storage_ / (solid ? "solid" : "plain");
      std::vector<std::string> members;
      for (const auto& [name, bytes] : itemContents()) {
        writeFile(work, name, bytes);
        members.push_back(name);
      }
      fixture.archive = makeRar(work, *storage_ / (solid ? "solid.rar" : "plain.rar"),
                                RarOptions{.members = members, .solid = solid});
      // The tool orders a solid archive its own way: the names are taken as the module lists them.
      for (int32_t i = 0; i < static_cast<int32_t>(members.size()); ++i) {
        HostContainer container(fixture.archive.string());
        auto record = container ? recordAt(container.handle(), i) : nullptr;
        HostStream stream;
        if (record == nullptr ||
            api().extractToStream(container.handle(), &record->info, stream.handle(), 0, 0) != 0)
          throw std::runtime_error("no clean extraction of item " + std::to_string(i));
        fixture.names.push_back(pathOf(*record));
        fixture.clean.push_back(stream.bytes());
      }
    }
  }
  static void TearDownTestSuite() {
    delete storage_;
    storage_ = nullptr;
    fixtures_.clear();
  }

  static const Fixture& fixture(bool solid) { return fixtures_[solid]; }

  TempDir out;

 private:
  static inline TempDir* storage_ = nullptr;
  static inline std::map<bool, Fixture> fixtures_;
};

enum class Op {
  Stream,   // extract the item to a host stream: 0 and the clean bytes
  File,     // extract the item to a new file: 0 and the clean bytes
  Refused,  // extract the item to a stream that refuses every write: -1
  Fails,    // extract the item to a stream: -1 (a damaged item)
  Info,     // item information for the index: 0 and the item's path
  First,    // getFirst: item 0
  Next,     // getNext: the item at the index
  End,      // getNext: -1
  Walk,     // a whole walk: every item once, in order, then -1
};
struct Step {
  Op op;
  int32_t index = 0;
};
Step S(int32_t i) { return {Op::Stream, i}; }
Step F(int32_t i) { return {Op::File, i}; }
Step R(int32_t i) { return {Op::Refused, i}; }
Step X(int32_t i) { return {Op::Fails, i}; }
Step I(int32_t i) { return {Op::Info, i}; }
Step N(int32_t i) { return {Op::Next, i}; }
const Step kFirst{Op::First};
const Step kEnd{Op::End};
const Step kWalk{Op::Walk};

// Runs the steps on one container; every step's result checked against the fixture.
void runSteps(const Fixture& fixture, const std::vector<Step>& steps, const fs::path& outDir) {
  HostContainer container(fixture.archive.string());
  ASSERT_TRUE(container);
  void* handle = container.handle();
  auto walkRecord = makeRecordEx();
  int number = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(number++) + ", index " + std::to_string(step.index));
    const size_t i = static_cast<size_t>(step.index);
    switch (step.op) {
      case Op::Stream:
      case Op::Refused:
      case Op::Fails: {
        auto record = recordAt(handle, step.index);
        ASSERT_NE(record, nullptr);
        HostStream stream;
        if (step.op == Op::Refused) stream.failAfter(0);
        const int32_t result = api().extractToStream(handle, &record->info, stream.handle(), 0, 0);
        if (step.op == Op::Stream) {
          EXPECT_EQ(result, 0);
          EXPECT_TRUE(stream.bytes() == fixture.clean[i]) << stream.bytes().size() << " bytes";
        } else {
          EXPECT_EQ(result, -1);
        }
        break;
      }
      case Op::File: {
        auto record = recordAt(handle, step.index);
        ASSERT_NE(record, nullptr);
        const fs::path path = outDir / ("step" + std::to_string(number));
        EXPECT_EQ(api().extractToFile(handle, &record->info, path.string().c_str()), 0);
        ASSERT_TRUE(fs::exists(path));
        EXPECT_TRUE(readFile(path) == fixture.clean[i]);
        break;
      }
      case Op::Info: {
        auto record = recordAt(handle, step.index);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(pathOf(*record), fixture.names[i]);
        break;
      }
      case Op::First:
        ASSERT_EQ(api().getFirst(handle, &walkRecord->info), 0);
        EXPECT_EQ(pathOf(*walkRecord), fixture.names[0]);
        break;
      case Op::Next:
        ASSERT_EQ(api().getNext(handle, &walkRecord->info), 0);
        EXPECT_EQ(pathOf(*walkRecord), fixture.names[i]);
        break;
      case Op::End:
        EXPECT_EQ(api().getNext(handle, &walkRecord->info), -1);
        break;
      case Op::Walk: {
        std::vector<std::string> walked;
        for (int32_t r = api().getFirst(handle, &walkRecord->info); r == 0 && walked.size() < 100;
             r = api().getNext(handle, &walkRecord->info)) {
          walked.push_back(pathOf(*walkRecord));
        }
        EXPECT_EQ(walked, fixture.names);
        break;
      }
    }
  }
}

struct OrderCase {
  const char* name;
  std::vector<Step> steps;
};

const OrderCase kOrders[] = {
    {"StreamThenStream", {S(2), S(2)}},
    {"StreamThenFile", {S(2), F(2)}},
    {"FileThenStream", {F(2), S(2)}},
    {"FileThenFile", {F(2), F(2)}},
    {"FirstItemTwiceEachWay", {S(0), F(0), F(0), S(0), S(0)}},
    {"ReverseOrder", {S(5), S(4), S(3), S(2), S(1), S(0)}},
    {"Shuffled", {S(3), F(0), S(5), S(1), F(4), S(2), S(0), F(5)}},
    {"AfterTheWalkEnded", {kWalk, S(0), F(5), S(2), kEnd}},
    {"AfterARefusedItem", {R(2), S(2), S(3), R(4), F(1), I(5), S(4), R(0), F(0)}},
    {"EarlierItemMidWalk", {kFirst, N(1), N(2), N(3), S(0), N(4), F(1), N(5), kEnd}},
    {"InformationAndItemsInterleavedWithAWalk",
     {kFirst, I(4), N(1), S(5), I(0), N(2), R(2), N(3), F(3), N(4), S(4), N(5), kEnd, S(1)}},
    {"AWalkAfterAWalk", {kWalk, kWalk, S(3), kWalk}},
};

class CallOrderTest : public CallOrderBase,
                      public ::testing::WithParamInterface<std::tuple<OrderCase, bool>> {};

TEST_P(CallOrderTest, EveryRequestGetsTheCleanResult) {
  const auto& [order, solid] = GetParam();
  runSteps(fixture(solid), order.steps, out.path());
}

INSTANTIATE_TEST_SUITE_P(Orders, CallOrderTest,
                         ::testing::Combine(::testing::ValuesIn(kOrders), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Solid" : "NotSolid");
                         });

TEST_F(CallOrderBase, TheCleanExtractionIsTheOriginalContent) {
  const auto contents = itemContents();
  for (bool solid : {false, true}) {
    const Fixture& f = fixture(solid);
    ASSERT_EQ(f.clean.size(), contents.size());
    for (size_t i = 0; i < f.names.size(); ++i)
      EXPECT_TRUE(f.clean[i] == contents.at(f.names[i])) << f.names[i];
  }
}

// A non-solid stored archive whose third item has one data byte changed: that item fails each
// time it is asked for; every other request is served at the first attempt.
TEST_F(CallOrderBase, ADamagedItemFailsAloneWhateverComesBeforeOrAfterIt) {
  TempDir dir;
  const fs::path work = dir / "in";
  std::vector<std::string> names;
  Fixture damaged;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "item" + std::to_string(i) + ".txt";
    const std::string bytes =
        "item " + std::to_string(i) + " " + std::string(3000 + i, static_cast<char>('k' + i));
    writeFile(work, name, bytes);
    damaged.names.push_back(name);
    damaged.clean.push_back(bytes);
  }
  damaged.archive = makeRar(work, dir / "damaged.rar", RarOptions{.members = damaged.names, .store = true});
  std::string archiveBytes = readFile(damaged.archive);
  const size_t at = archiveBytes.find(damaged.clean[2]);
  ASSERT_NE(at, std::string::npos);
  archiveBytes[at + 100] ^= 0x01;
  writeFile(dir.path(), "damaged.rar", archiveBytes);

  runSteps(damaged, {X(2), I(3), S(3), X(2), F(3), S(1), kWalk, X(2), S(4), F(0)}, out.path());
  // The failed file request leaves nothing.
  HostContainer container(damaged.archive.string());
  ASSERT_TRUE(container);
  auto record = recordAt(container.handle(), 2);
  ASSERT_NE(record, nullptr);
  TempDir target;
  const fs::path path = target / "damaged-item";
  EXPECT_EQ(api().extractToFile(container.handle(), &record->info, path.string().c_str()), -1);
  EXPECT_TRUE(fs::is_empty(target.path())) << "a file stayed behind";
}

}  // namespace
