#include "foundation/dstring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/growth.h"

namespace {

// A parent allocator that serves from the heap, refuses, or throws, and checks that every buffer it
// handed out comes back exactly once.
class TestParent : public IAllocator {
 public:
  enum class Mode { Serve, Refuse, Throw };
  Mode mode = Mode::Serve;
  // Lets a test refuse a generous request and still serve a smaller one after it, which mode alone
  // cannot do.
  int64_t largestServed = std::numeric_limits<int64_t>::max();  // larger requests are refused
  // Counts served requests only: a refused or throwing one leaves it unchanged.
  int allocations = 0;
  int frees = 0;

  void* allocate(int64_t size) override {
    if (mode == Mode::Throw) throw std::bad_alloc();
    if (mode == Mode::Refuse || size > largestServed) return nullptr;
    void* memory = std::malloc(size);
    live_.insert(memory);
    ++allocations;
    return memory;
  }
  // Works in every mode, since buffers served earlier must still come back after the mode is
  // switched to Refuse or Throw.
  void free(void* memory) override {
    EXPECT_EQ(live_.erase(memory), 1u) << "freed twice or never handed out";
    ++frees;
    std::free(memory);
  }
  // Locals are destroyed in reverse order, so a test must declare its parent before the strings
  // that use it; otherwise their buffers would still count as live here.
  ~TestParent() override { EXPECT_TRUE(live_.empty()) << live_.size() << " buffers never returned"; }

 private:
  std::set<void*> live_;
};

// Takes the length from the string instead of looking for a zero byte, so embedded zeros take part
// in the comparison.
std::string text(const DString& s) { return std::string(s.str(), s.length()); }

void expectTerminated(const DString& s) {
  EXPECT_EQ(s.str()[s.length()], 0);
  EXPECT_EQ(s.maxLength(), s.capacity() - 1);
}

// The larger of the wanted and the doubled current capacity is taken first, and only that result
// is rounded. So {301, 300} becomes 600 and then 1024, while {3001, 3000} becomes 6000, which is
// past the rounded ranges and stays.
TEST(GrowCapacityTest, EdgesOfTheRule) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t wanted, current, expected;
  } const cases[] = {
      // no buffer yet: taken as it is
      {300, 0, 300},
      {5000, 0, 5000},
      // at least doubled
      {1, 128, 256},
      {200, 128, 256},
      // up to 512 stays
      {511, 200, 511},
      {512, 100, 512},
      // (512, 1024) -> 1024
      {513, 100, 1024},
      {1023, 100, 1024},
      // [1024, 2048) -> 2048: exactly 1024 too
      {1024, 100, 2048},
      {2047, 100, 2048},
      // [2048, 4096) -> 4096: exactly 2048 too
      {2048, 100, 4096},
      {4095, 100, 4096},
      // from 4096 on: stays
      {4096, 100, 4096},
      {4097, 100, 4097},
      // vector and page-table cases
      {301, 300, 1024},
      {3001, 3000, 6000},
      {34, 32, 64},
      // doubling saturates
      {10, kMax / 2 + 1, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(growCapacity(c.wanted, c.current), c.expected) << c.wanted << " with capacity " << c.current;
  }
}

TEST(DStringTest, DefaultStringGrowsByTheRuleOneByteAtATime) {
  DString s;
  EXPECT_EQ(s.capacity(), 128);
  EXPECT_EQ(s.length(), 0);
  EXPECT_STREQ(s.str(), "");
  std::string expected;
  std::vector<int64_t> capacities;
  for (int i = 0; i < 8192; ++i) {
    const char b = static_cast<char>('a' + i % 26);
    s.appendChar(b);
    expected += b;
    // Notes a capacity only when it differs from the last one, which leaves the list of growth
    // steps.
    if (capacities.empty() || capacities.back() != s.capacity()) capacities.push_back(s.capacity());
  }
  // 1024 is missing because doubling 512 gives exactly 1024, which the rule lifts to 2048. The
  // last step comes from the final character: 8192 characters and the terminator need 8193 bytes.
  EXPECT_EQ(capacities, (std::vector<int64_t>{128, 256, 512, 2048, 4096, 8192, 16384}));
  EXPECT_EQ(text(s), expected);
  expectTerminated(s);

  DString t;  // the same steps through append
  capacities.clear();
  for (int i = 0; i < 8192; ++i) {
    // append asks for the new text plus the former room, yet lands on the same steps: at length
    // 127 that is 127 + 1 + 127 = 255 characters, or 256 bytes, the same as doubling 128.
    t.append("x", 1);
    if (capacities.empty() || capacities.back() != t.capacity()) capacities.push_back(t.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int64_t>{128, 256, 512, 2048, 4096, 8192, 16384}));
}

TEST(DStringTest, HoldsItsMaxLengthWithoutGrowing) {
  DString s;
  const std::string full(127, 'q');
  s.append(full.c_str());
  EXPECT_EQ(s.capacity(), 128);
  s.append("!");
  EXPECT_EQ(s.capacity(), 256);
  EXPECT_EQ(text(s), full + "!");
}

TEST(DStringFixedBufferTest, MovesToTheHeapOnceAndLeavesTheInlineArrayAlone) {
  DStringFixedBuffer<80> s;
  EXPECT_EQ(s.capacity(), 80);
  EXPECT_EQ(s.str(), s.inlineBuffer());
  EXPECT_FALSE(s.ownsBuffer());
  for (int i = 0; i < 80; ++i) EXPECT_EQ(s.inlineBuffer()[i], 0);

  const std::string first(79, 'i');
  s.append(first.c_str());
  EXPECT_EQ(s.str(), s.inlineBuffer());
  EXPECT_EQ(s.capacity(), 80);

  s.appendChar('h');  // the 80th byte
  EXPECT_NE(s.str(), s.inlineBuffer());
  EXPECT_TRUE(s.ownsBuffer());
  EXPECT_EQ(s.capacity(), 160);
  EXPECT_EQ(text(s), first + "h");

  // Taken after the move, so any later write to the abandoned inline array would show up in the
  // comparison below.
  const std::string inlineAfterMove(s.inlineBuffer(), 80);
  s.clear();
  s.append("short again");
  s.append(std::string(300, 'z').c_str());
  EXPECT_EQ(std::string(s.inlineBuffer(), 80), inlineAfterMove);
  EXPECT_NE(s.str(), s.inlineBuffer());  // nothing moves back
  expectTerminated(s);
}

TEST(DStringFixedBufferTest, LargeFirstAppendAsksForTextPlusFormerRoom) {
  DStringFixedBuffer<80> small;
  small.append(std::string(200, 'b').c_str());  // reserve(279): 280 beats the doubled 160
  EXPECT_EQ(small.capacity(), 280);
  EXPECT_EQ(small.length(), 200);

  DStringFixedBuffer<256> large;
  large.append(std::string(255, 'c').c_str());
  EXPECT_EQ(large.str(), large.inlineBuffer());
  large.appendChar('d');
  EXPECT_EQ(large.capacity(), 512);
  EXPECT_EQ(text(large), std::string(255, 'c') + "d");
}

TEST(DStringFixedBufferTest, CopiesAreIndependent) {
  DStringFixedBuffer<80> a("alpha");
  DStringFixedBuffer<80> b(a);
  // The copy must point at its own inline array; a copied pointer would refer to the array inside
  // the source.
  EXPECT_EQ(b.str(), b.inlineBuffer());
  b.append("-beta");
  EXPECT_STREQ(a.str(), "alpha");
  EXPECT_STREQ(b.str(), "alpha-beta");
  a = b;
  EXPECT_STREQ(a.str(), "alpha-beta");
  EXPECT_NE(a.str(), b.str());
}

TEST(DStringTest, FailedGrowthLeavesTheStringIntact) {
  // Both ways a parent can fail must look alike to the caller: std::bad_alloc from the call and an
  // unchanged string.
  for (const TestParent::Mode mode : {TestParent::Mode::Refuse, TestParent::Mode::Throw}) {
    SCOPED_TRACE(mode == TestParent::Mode::Refuse ? "parent returns null" : "parent throws");
    TestParent parent;
    DString s(&parent);
    // 127 characters and the terminator fill the first buffer, so each call below has to ask the
    // parent for more.
    const std::string full(127, 'k');
    s.append(full.c_str());
    parent.mode = mode;

    EXPECT_THROW(s.append("x", 1), std::bad_alloc);
    EXPECT_THROW(s.appendChar('x'), std::bad_alloc);
    EXPECT_THROW(s.assign(std::string(200, 'y').c_str()), std::bad_alloc);
    // Uses the default allocator, so building it does not run into the failing parent.
    DString longer;
    longer.append(std::string(300, 'l').c_str());
    EXPECT_THROW(s.assign(longer), std::bad_alloc);
    // The grouped text has nine characters, and none of them may remain in the string after the
    // failure.
    EXPECT_THROW(s.appendGroupedInt64(1234567), std::bad_alloc);
    if (mode == TestParent::Mode::Refuse) {
      // reserve tells of a refusal through its result, where the appending and assigning calls
      // throw.
      EXPECT_FALSE(s.reserve(128));
    }

    EXPECT_EQ(text(s), full);
    EXPECT_EQ(s.capacity(), 128);
    expectTerminated(s);
    EXPECT_EQ(parent.allocations, 1);
  }
}

TEST(DStringFixedBufferTest, FailedMoveToTheHeapKeepsTheInlineText) {
  TestParent parent;
  parent.mode = TestParent::Mode::Refuse;
  DStringFixedBuffer<80> s(&parent);
  const std::string full(79, 'f');
  s.append(full.c_str());
  EXPECT_THROW(s.appendChar('!'), std::bad_alloc);
  EXPECT_EQ(s.str(), s.inlineBuffer());
  EXPECT_EQ(text(s), full);
  EXPECT_EQ(parent.frees, 0);  // the inline array is never given to the parent
}

TEST(DStringTest, AppendFallsBackToTheExactNeed) {
  TestParent parent;
  DString s(&parent);
  s.append(std::string(100, 'a').c_str());
  // 427 is the 300 characters of the joined text plus the former room of 127. The retry drops that
  // extra room; its 302 bytes beat the doubled 256 and lie below 512, so they are not rounded.
  parent.largestServed = 400;               // refuses reserve(427) -> 428 bytes
  s.append(std::string(200, 'b').c_str());  // then reserve(301) -> 302 bytes
  EXPECT_EQ(s.capacity(), 302);
  EXPECT_EQ(text(s), std::string(100, 'a') + std::string(200, 'b'));
  EXPECT_EQ(parent.allocations, 2);
  EXPECT_EQ(parent.frees, 1);
}

TEST(DStringTest, DefaultConstructionFailureIsAnAllocatorBadAllocFor128Bytes) {
  TestParent parent;
  parent.mode = TestParent::Mode::Refuse;
  try {
    DString s(&parent);
    FAIL() << "constructed without memory";
  } catch (const allocator_bad_alloc& e) {
    // The exception carries the size that was asked for, here the default capacity.
    EXPECT_EQ(e.size(), 128u);
  }
}

TEST(DStringTest, AppendIgnoresNullAndNonPositiveCounts) {
  DString s;
  s.append("abc");
  s.append(nullptr, 5);
  s.append("zzz", 0);
  s.append("zzz", -4);
  s.append(static_cast<const char*>(nullptr));
  EXPECT_EQ(text(s), "abc");
  expectTerminated(s);
}

TEST(DStringTest, AppendKeepsEmbeddedZeroBytes) {
  DString s;
  // The count decides, not the first zero byte: measured as a C string this text would have length
  // 1.
  s.append("a\0b", 3);
  EXPECT_EQ(s.length(), 3);
  EXPECT_EQ(text(s), std::string("a\0b", 3));
}

TEST(DStringTest, AppendOfItsOwnTextSurvivesGrowth) {
  DString s;
  s.append(std::string(100, 's').c_str());
  s.append(s.str(), s.length());  // needs a new buffer: the source lies in the old one
  EXPECT_EQ(text(s), std::string(200, 's'));
  // This time the text fits, so source and target lie in the same buffer and no new one is made.
  s.append(s.str() + 10, 5);
  EXPECT_EQ(s.length(), 205);
}

TEST(DStringTest, AssignCases) {
  DString s;
  s.assign("hello");
  const char* buffer = s.str();
  s.assign(s.str());  // own text: nothing happens
  EXPECT_EQ(text(s), "hello");
  // Source and target overlap, so the bytes have to be moved in a way that allows for it.
  s.assign(s.str() + 1);  // a tail of the own text
  EXPECT_EQ(text(s), "ello");

  DString empty;
  // Assigning an empty string only resets the length: buffer and capacity stay for reuse.
  s.assign(empty);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.str(), buffer);
  EXPECT_EQ(s.capacity(), 128);

  DString other;
  other.append(std::string(500, 'o').c_str());
  s.assign(other);
  EXPECT_EQ(text(s), text(other));
  EXPECT_NE(s.str(), other.str());
  s.assign(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.length(), 0);

  DString copy(other);
  EXPECT_EQ(text(copy), text(other));
  EXPECT_NE(copy.str(), other.str());
}

TEST(DStringTest, SetLengthAfterWritingThroughData) {
  DString s;
  std::memcpy(s.data(), "written", 7);
  // Writing through data() does not change the length; setLength makes the bytes count and puts
  // the terminator after them.
  s.setLength(7);
  EXPECT_STREQ(s.str(), "written");
  s.setLength(3);
  EXPECT_STREQ(s.str(), "wri");
  // 127 is the largest length for capacity 128, as the terminator needs the last byte. A rejected
  // length leaves the old one in place.
  EXPECT_THROW(s.setLength(128), RangeException);
  EXPECT_THROW(s.setLength(-1), RangeException);
  EXPECT_EQ(s.length(), 3);
}

// Digits are grouped from the right, by three with commas in decimal and by four with blanks in
// hex. Negative values are a minus sign and the magnitude in both, so -1000000 gives "-f 4240" and
// not two's complement digits. The magnitude of the smallest value, 2^63, does not fit in int64_t.
TEST(DStringTest, NumberTexts) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t value;
    const char* grouped;
    const char* hex;
  } const cases[] = {
      {0, "0", "0"},
      {100, "100", "64"},
      {999, "999", "3e7"},
      {1000, "1,000", "3e8"},
      {0xfff, "4,095", "fff"},
      {0xffff, "65,535", "ffff"},
      {0x10000, "65,536", "1 0000"},
      {0x12d687, "1,234,567", "12 d687"},
      {-1, "-1", "-1"},
      {-1234, "-1,234", "-4d2"},
      {-1000000, "-1,000,000", "-f 4240"},
      {kMax, "9,223,372,036,854,775,807", "7fff ffff ffff ffff"},
      {kMin, "-9,223,372,036,854,775,808", "-8000 0000 0000 0000"},
  };
  for (const Case& c : cases) {
    DString grouped;
    grouped.appendGroupedInt64(c.value);
    EXPECT_STREQ(grouped.str(), c.grouped) << c.value;
    DString hex;
    hex.appendGroupedHex64(c.value);
    EXPECT_STREQ(hex.str(), c.hex) << c.value;
  }

  DString plain;
  plain.append("(");
  plain.appendInt(-42).append(")");  // chainable
  plain.appendInt(std::numeric_limits<int32_t>::min());
  plain.appendInt(0);
  EXPECT_STREQ(plain.str(), "(-42)-21474836480");
}

TEST(FormatPaddedTest, Table) {
  struct Case {
    int32_t value;
    int64_t width;
    char pad;
    std::string text;
    bool fits;
  } const cases[] = {
      {7, 2, '0', "07", true},
      {2024, 4, '0', "2024", true},
      {5, 3, ' ', "  5", true},
      {-7, 2, '0', "07", true},                         // no sign, ever
      {123, 2, '0', "12", false},                       // cut to its leading digits
      {0, 0, '0', "", false},                           // a number has at least one digit
      {42, -3, '0', "", false},                         // negative width counts as 0
      {9, 100, '0', std::string(63, '0') + "9", true},  // width limited to 64
      {5, 3, 0, "5", true},                             // no pad character: just the digits
      {std::numeric_limits<int32_t>::min(), 10, '0', "2147483648", true},
  };
  for (const Case& c : cases) {
    char out[80];
    // The filler makes a missing terminator visible, since the comparison would then run on into
    // the X bytes.
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(formatPadded(c.value, out, c.width, c.pad), c.fits) << c.value << "/" << c.width;
    EXPECT_EQ(std::string(out), c.text) << c.value << "/" << c.width;
  }
  // Without an output buffer only the answer whether the number fits is given.
  EXPECT_TRUE(formatPadded(7, nullptr, 2, 0));
  EXPECT_FALSE(formatPadded(123, nullptr, 2, '0'));
}

// Blank are the space and the codes 0x09 to 0x0d. 0x08 and 0x0e lie just outside that range, and
// 0xa0, which is negative where char is signed, must not slip in.
TEST(IsBlankTest, Table) {
  struct Case {
    const char* text;
    bool blank;
  } const cases[] = {
      {nullptr, true}, {"", true},      {" \t\r\n", true}, {"\v\f", true},
      {" a", false},   {"\x08", false}, {"\x0e", false},   {"\xa0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isBlank(c.text), c.blank) << (c.text ? c.text : "(null)");
}

// With true as second argument the new capacity follows the growth rule, with false it is exactly
// the size asked for.
TEST(AllocatorClientForVectorTest, AllocateReplacesTheBufferAndFailsClean) {
  TestParent parent;
  AllocatorClientForVector<char> holder(&parent, 128);
  EXPECT_EQ(holder.capacity(), 128);
  EXPECT_TRUE(holder.owned());
  char* first = holder.buffer();

  holder.allocate(100, true);  // below the capacity: nothing
  EXPECT_EQ(holder.buffer(), first);
  EXPECT_EQ(parent.allocations, 1);

  holder.allocate(128, false);  // equal: a fresh buffer
  EXPECT_EQ(parent.allocations, 2);
  EXPECT_EQ(parent.frees, 1);
  EXPECT_EQ(holder.capacity(), 128);

  holder.allocate(129, true);  // grown by the rule
  EXPECT_EQ(holder.capacity(), 256);
  holder.allocate(300, false);
  EXPECT_EQ(holder.capacity(), 300);

  parent.mode = TestParent::Mode::Refuse;
  try {
    // 5000 beats the doubled 600 and is not rounded, so the exception names the size as requested.
    holder.allocate(5000, true);
    FAIL() << "no exception";
  } catch (const allocator_bad_alloc& e) {
    EXPECT_EQ(e.size(), 5000u);
  }
  // Unlike a string, the holder does not keep its old buffer when a request fails: it ends up
  // empty, and the buffer has gone back to the parent.
  EXPECT_EQ(holder.capacity(), 0);
  EXPECT_EQ(holder.buffer(), nullptr);
  EXPECT_FALSE(holder.owned());
  EXPECT_EQ(parent.frees, parent.allocations);

  char inlineArray[16];
  holder.useUnowned(inlineArray, 16);
  holder.release();  // unowned: not given to the parent
  EXPECT_EQ(parent.frees, parent.allocations);

  parent.mode = TestParent::Mode::Serve;
  AllocatorClientForVector<char16_t> wide(&parent, 10);
  // Four buffers were served to the first holder, for 128, 128, 129 and 300; the refused 5000 does
  // not count, so this is the fifth.
  EXPECT_EQ(parent.allocations, 5);
  wide.allocate(11, true);  // grown to 20 elements
  EXPECT_EQ(wide.capacity(), 20);
}

}  // namespace
