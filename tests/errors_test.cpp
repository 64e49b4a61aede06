/*
 * Checks the text, fields and catchable types of the exceptions in base/errors.h. Range errors
 * build their message within a fixed length and carry it along when copied. The two allocation
 * errors differ in how they are caught: allocator_bad_alloc only as a std::exception, the reported
 * failure also as std::bad_alloc.
 */
#include "base/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RangeCase {
  const char* label;
  const char* name;
  int64_t index;
  int64_t limit;
  std::string text;
};

TEST(RangeExceptionTest, MessageFollowsTheFittingRule) {
  const std::string longName(300, 'n');
  // "Range error " takes 12 characters, so 240 more give 252. The blank after the name makes 253,
  // and 123 would make 256, one more than the 255 allowed; the second blank makes 254, and 45
  // would again make 256. Both numbers are dropped and both blanks stay.
  const std::string name252(252 - 12, 'x');  // text at 252: the blanks still fit, the numbers not
  // Only the text is cut to 32 bits: 4294967297 is 2^32 + 1 and shows as 1, while 0xFFFFFFFF has
  // all low bits set and shows as -1.
  const RangeCase cases[] = {
      {"null name", nullptr, 5, 4, "Range error 5 4"},
      {"named", "pages", 33, 32, "Range error pages 33 32"},
      {"negative", nullptr, -1, 0, "Range error -1 0"},
      {"index shows its low 32 bits", nullptr, 4294967297LL, 4294967296LL, "Range error 1 0"},
      {"low 32 bits read as signed", nullptr, 0xFFFFFFFFLL, 0x80000000LL, "Range error -1 -2147483648"},
      {"name too long: skipped, its blank kept", longName.c_str(), 7, 8, "Range error  7 8"},
      {"numbers that no longer fit are skipped", name252.c_str(), 123, 45, "Range error " + name252 + "  "},
  };
  for (const RangeCase& c : cases) {
    const RangeException e(c.name, c.index, c.limit);
    EXPECT_EQ(e.what(), c.text) << c.label;
    EXPECT_LT(std::string(e.what()).size(), 256u) << c.label;
    // The accessors keep the full 64-bit values even where the text shows the shortened ones.
    EXPECT_EQ(e.index(), c.index) << c.label;
    EXPECT_EQ(e.limit(), c.limit) << c.label;
  }
}

TEST(RangeExceptionTest, CopyKeepsTheMessageAndThrowHelperFillsFields) {
  try {
    throwRangeException("vector", 301, 300);
    FAIL() << "no exception";
  } catch (const std::exception& caught) {
    // A cast to a reference throws std::bad_cast on another type, so a wrong exception fails the
    // test here.
    const auto& e = dynamic_cast<const RangeException&>(caught);
    const RangeException copy = e;
    EXPECT_STREQ(copy.what(), "Range error vector 301 300");
    EXPECT_NE(copy.what(), e.what());  // own array, not a pointer into the original
    EXPECT_STREQ(copy.name(), "vector");
    EXPECT_EQ(copy.index(), 301);
    EXPECT_EQ(copy.limit(), 300);
  }
}

TEST(AllocatorBadAllocTest, IsAnAllocatorExceptionButNotStdBadAlloc) {
  bool caughtAsBadAlloc = false;
  bool caughtAsException = false;
  try {
    // The inner handler would take the exception first if it derived from std::bad_alloc; reaching
    // the outer one proves that it does not.
    try {
      throw allocator_bad_alloc(128);
    } catch (const std::bad_alloc&) {
      caughtAsBadAlloc = true;
    }
  } catch (const std::exception& e) {
    caughtAsException = true;
    EXPECT_STREQ(e.what(), "Allocation failed");
    const auto* allocatorError = dynamic_cast<const allocator_exception*>(&e);
    ASSERT_NE(allocatorError, nullptr);
    EXPECT_EQ(allocatorError->size(), 128u);
  }
  EXPECT_FALSE(caughtAsBadAlloc);
  EXPECT_TRUE(caughtAsException);
}

TEST(ReportAllocationFailureTest, ThrowsStdBadAllocWithTheStandardTextAndCarriesTheReport) {
  // Taken from a fresh object because the wording differs between standard libraries.
  const std::string standardText = std::bad_alloc().what();
  try {
    reportAllocationFailure(34);
    FAIL() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_EQ(e.what(), standardText);
    const auto* report = dynamic_cast<const AllocationFailureReport*>(&e);
    ASSERT_NE(report, nullptr);
    EXPECT_STREQ(report->report(), "Allocation failure: Insufficient memory to allocate 34 items of size 8");
  }
  try {
    // The second argument is the item size, which the call above left at its default of 8. A
    // negative count is printed as it is.
    reportAllocationFailure(-1, 2);
  } catch (const AllocationFailureReport& e) {
    EXPECT_STREQ(e.report(), "Allocation failure: Insufficient memory to allocate -1 items of size 2");
  }
}

}  // namespace
