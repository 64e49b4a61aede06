/*
 * Checks conversion between UTF-16 and UTF-8 in both directions, first through the raw converters
 * and then through the string classes. A ConversionTarget holds a buffer, the elements written,
 * the overflow and the limit: a converter stores at most limit - 1 elements and counts the rest.
 * That count lets a string convert into its first buffer, grow once to the known size and convert
 * again. The case tables feed both layers, so a difference between them shows up by name.
 */
#include "foundation/conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "streams/allocator.h"

namespace {

using Units = std::u16string;
using Bytes = std::string;

// Comparing hex text instead of raw bytes keeps failure messages readable for control characters
// and malformed sequences.
Bytes hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  Bytes out;
  // The loop variable is unsigned so that bytes from 0x80 up do not turn negative and index in
  // front of the digit table.
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Bytes hex(const Units& units) {
  static const char kDigits[] = "0123456789ABCDEF";
  Bytes out;
  for (char16_t u : units) {
    if (!out.empty()) out += ' ';
    // The shifts 12, 8, 4 and 0 take the digits from the top down, so 0x20AC prints as 20AC.
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(u >> shift) & 15];
  }
  return out;
}

// Converts with room to spare; the converter must report no overflow.
Bytes encodeAll(const Units& units) {
  // A unit needs at most three bytes, and a surrogate pair needs four for its two units. The extra
  // element is the one the converter leaves free for a terminator.
  std::vector<char> out(units.size() * 3 + 1);
  ConversionTarget target{out.data(), 0, 0, static_cast<int64_t>(out.size())};
  encodeUtf8(target, units.data(), static_cast<int64_t>(units.size()));
  EXPECT_EQ(target.overflow, 0);
  return Bytes(out.data(), static_cast<size_t>(target.written));
}

Units decodeAll(const Bytes& bytes) {
  // No byte yields more than one unit, as even a four-byte sequence gives just two, so this is
  // more than enough.
  std::vector<char16_t> out(bytes.size() * 2 + 1);
  ConversionTarget target{out.data(), 0, 0, static_cast<int64_t>(out.size())};
  decodeUtf8Units(target, bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(target.overflow, 0);
  return Units(out.data(), static_cast<size_t>(target.written));
}

// The length is passed on explicitly because a text may contain zero units, where a search for the
// terminator would stop early.
Units unitsOf(const DUiString& s) { return Units(s.str(), static_cast<size_t>(s.length())); }
Bytes bytesOf(const DString& s) { return Bytes(s.str(), static_cast<size_t>(s.length())); }

// ---------------------------------------------------------------------------------------------
// UTF-16 -> UTF-8

struct EncodeCase {
  const char* name;
  Units units;
  Bytes bytes;
};

// A pair combines as 0x10000 plus ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 +
// 0x200 = 0x1F600. Some expected strings are written in two pieces because a letter such as a or b
// after a hex escape would be read as another digit of it.
const EncodeCase kEncodeCases[] = {
    // One to three bytes
    {"U+0041 (one byte)", u"A", "\x41"},
    {"U+007F (last one-byte)", u"\u007F", "\x7F"},
    {"U+0000 inside a counted text", Units(u"a\0b", 3), Bytes("a\0b", 3)},
    {"U+0080 (first two-byte)", u"\u0080", "\xC2\x80"},
    {"U+00E9", u"\u00E9", "\xC3\xA9"},
    {"U+07FF (last two-byte)", u"\u07FF", "\xDF\xBF"},
    {"U+0800 (first three-byte)", u"\u0800", "\xE0\xA0\x80"},
    {"U+20AC", u"\u20AC", "\xE2\x82\xAC"},
    {"U+FFFF", Units{0xFFFF}, "\xEF\xBF\xBF"},
    // Surrogate pairs become one four-byte sequence
    {"U+10000 (D800 DC00)", Units{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
    {"U+1F600 (D83D DE00)", Units{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    {"U+10FFFF (DBFF DFFF)", Units{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
    {"x U+1F600 y", Units{'x', 0xD83D, 0xDE00, 'y'}, "x\xF0\x9F\x98\x80y"},
    // Lone surrogates keep the three-byte form
    {"lone high D83D", Units{0xD83D}, "\xED\xA0\xBD"},
    {"lone low DE00", Units{0xDE00}, "\xED\xB8\x80"},
    {"high before ASCII", Units{0xD83D, 'a'},
     "\xED\xA0\xBD"
     "a"},
    {"low before high (not a pair)", Units{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},
    {"two highs then a low: lone high, then a pair", Units{0xD83D, 0xD83D, 0xDE00},
     "\xED\xA0\xBD\xF0\x9F\x98\x80"},
};

TEST(EncodeUtf8, TableOfUnits) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(encodeAll(c.units)), hex(c.bytes));
    // The explicit count is needed for the case with a zero in the middle, which a terminated text
    // would cut short.
    DUtf8StringFromUiString s(c.units.data(), static_cast<int64_t>(c.units.size()));
    EXPECT_EQ(hex(bytesOf(s)), hex(c.bytes));
  }
}

std::string encodeWide(const std::wstring& wide) {
  // Four bytes per element is the most that a code point needs. The string is then shortened to
  // the returned byte count.
  std::string out(4 * wide.size(), '\0');
  out.resize(encodeWideUtf8(wide.data(), wide.size(), out.data()));
  return out;
}

// The library's wide text: UTF-16 units give what the UTF-16 encoder gives, also as wchar_t.
TEST(EncodeUtf8, WideTextOfUtf16UnitsGivesTheSameBytes) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    // Each UTF-16 unit becomes one wchar_t, even where wchar_t has 32 bits, so surrogate halves in
    // neighbouring elements must still be joined there.
    EXPECT_EQ(hex(encodeWide(std::wstring(c.units.begin(), c.units.end()))), hex(c.bytes));
  }
}

TEST(EncodeUtf8, WideTextOfCodePoints) {
  // The values in this table do not fit a 16-bit wchar_t, so the test makes sense just where the
  // type has four bytes.
  if (sizeof(wchar_t) != 4) GTEST_SKIP() << "wchar_t holds UTF-16 units here";
  const struct {
    const char* name;
    std::wstring wide;
    Bytes bytes;
  } cases[] = {
      {"U+1F600 as one unit", std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
      {"U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
      {"U+110000 (invalid): U+FFFD", std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
      {"0x7FFFFFFF: U+FFFD", std::wstring(1, static_cast<wchar_t>(0x7FFFFFFF)), "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(encodeWide(c.wide)), hex(c.bytes));
  }
}

TEST(EncodeUtf8, PairIsNotSplitAtTheEndOfACountedText) {
  // The count ends between the two halves: the high half is lone within the text.
  const char16_t units[] = {0xD83D, 0xDE00, 0};
  // The low half does follow in memory, but it lies outside the count and must not be read as part
  // of the pair.
  EXPECT_EQ(hex(encodeAll(Units(units, 1))), "ED A0 BD");
  DUtf8StringFromUiString s(units, 1);
  EXPECT_EQ(hex(bytesOf(s)), "ED A0 BD");
}

TEST(EncodeUtf8, NegativeCountStopsAtTheZeroUnit) {
  const char16_t units[] = {'a', 0x00E9, 0, 'z'};
  char out[16];
  ConversionTarget target{out, 0, 0, 16};
  // The count of -1 means up to the zero unit: one byte for a and two for U+00E9 make 3, and the z
  // behind the zero is not reached.
  encodeUtf8(target, units, -1);
  EXPECT_EQ(target.written, 3);
  EXPECT_EQ(target.overflow, 0);
}

// Every limit from 0 to past the end: the stored bytes are a prefix of the full form, and
// written + overflow is always the full size, also when a four-byte sequence is cut or when the
// room runs out in front of a pair, a lone surrogate or a long remainder.
TEST(EncodeUtf8, LimitRuleKeepsOneElementForTheTerminator) {
  // One piece takes 24 bytes and mixes pairs, lone halves and one- to three-byte characters. Nine
  // pieces and the final lone half give 9 * 24 + 3 = 219 bytes, enough to meet each kind of cut at
  // several positions.
  const Units piece{'a', 0xD83D, 0xDE00, 0x00E9, 0xD83D, 'b', 0xDE00, 0x20AC, 0xD83D, 0xD83D, 0xDE00};
  const Bytes pieceBytes =
      "a\xF0\x9F\x98\x80\xC3\xA9\xED\xA0\xBD"
      "b\xED\xB8\x80\xE2\x82\xAC\xED\xA0\xBD\xF0\x9F\x98\x80";
  Units units;
  Bytes full;
  for (int i = 0; i < 9; ++i) {
    units += piece;
    full += pieceBytes;
  }
  units += Units{0xD83D};  // a high half as the very last unit
  full += "\xED\xA0\xBD";
  ASSERT_EQ(hex(encodeAll(units)), hex(full));
  const auto fullSize = static_cast<int64_t>(full.size());
  for (int64_t limit = 0; limit <= fullSize + 2; ++limit) {
    SCOPED_TRACE(limit);
    // The buffer has one element more than the limit and is filled with a marker, so there is
    // always an element behind the last stored one to look at.
    std::vector<char> out(static_cast<size_t>(limit) + 1, '\x7E');
    ConversionTarget target{out.data(), 0, 0, limit};
    encodeUtf8(target, units.data(), static_cast<int64_t>(units.size()));
    const int64_t room = limit > 0 ? limit - 1 : 0;
    // With a limit of 4, for example, three bytes are stored (61 F0 9F), which cuts the four-byte
    // sequence, and the other 216 are counted as overflow.
    ASSERT_EQ(target.written, std::min(room, fullSize));
    ASSERT_EQ(target.written + target.overflow, fullSize);
    ASSERT_EQ(Bytes(out.data(), static_cast<size_t>(target.written)),
              full.substr(0, static_cast<size_t>(target.written)));
    ASSERT_EQ(out[static_cast<size_t>(target.written)], '\x7E') << "nothing stored past written";
  }
}

TEST(DUtf8StringFromUiString, NullZeroCountAndTerminator) {
  EXPECT_EQ(DUtf8StringFromUiString(nullptr).length(), 0);
  // With a null pointer the count is ignored and the result is empty.
  EXPECT_EQ(DUtf8StringFromUiString(nullptr, 5).length(), 0);
  EXPECT_EQ(DUtf8StringFromUiString(u"abc", 0).length(), 0);
  const char16_t units[] = {'a', 0x20AC, 0, 'z'};
  // Without a count the text ends at the zero unit. The string adds its own terminator, as the
  // converter stores none.
  DUtf8StringFromUiString s(units);
  EXPECT_EQ(hex(bytesOf(s)), "61 E2 82 AC");
  EXPECT_EQ(s.str()[s.length()], 0);
}

// 200 units of U+00E9 are 400 bytes: the first pass fills the 128-byte buffer (127 bytes, the
// 64th character cut in half) and counts the other 273; one reserve of the counted size follows.
TEST(DUtf8StringFromUiString, TwoPassConversionGrowsOnceToTheCountedSize) {
  const Units units(200, u'\u00E9');
  char firstBuffer[128];
  ConversionTarget first{firstBuffer, 0, 0, 128};
  encodeUtf8(first, units.data(), 200);
  EXPECT_EQ(first.written, 127);
  EXPECT_EQ(first.overflow, 273);

  DUtf8StringFromUiString s(units.data(), 200);
  // The 127 bytes stored and the 273 counted add up to 400, so the counted size is exact and not
  // an estimate.
  ASSERT_EQ(s.length(), 400);
  Bytes expected;
  for (int i = 0; i < 200; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(bytesOf(s), expected);
  EXPECT_EQ(s.str()[400], 0);
  EXPECT_EQ(s.capacity(), 402);  // reserve(401) -> 401 bytes + terminator room, no doubling beyond it
}

TEST(DUtf8StringFromUiString, ShortTextsStayInTheFirstBuffer) {
  const Units ascii126(126, u'q');
  DUtf8StringFromUiString a(ascii126.data(), 126);
  EXPECT_EQ(a.length(), 126);
  EXPECT_EQ(a.capacity(), 128);

  // Sixty-three characters of two bytes and one letter make 127 bytes, which with the terminator
  // fill the first buffer of 128 exactly. One byte more would force growth.
  Units converted127(63, u'\u00E9');  // 126 bytes
  converted127 += u'x';               // 127 bytes
  DUtf8StringFromUiString b(converted127.data(), static_cast<int64_t>(converted127.size()));
  EXPECT_EQ(b.length(), 127);
  EXPECT_EQ(b.capacity(), 128);
}

TEST(DUtf8StringFromUiString, LongAsciiShortCut) {
  Units units;
  // The repeating alphabet shows a block that was shifted, skipped or copied twice, which a single
  // repeated letter would hide.
  for (int i = 0; i < 5000; ++i) units += static_cast<char16_t>('a' + i % 26);
  DUtf8StringFromUiString s(units.data(), static_cast<int64_t>(units.size()));
  ASSERT_EQ(s.length(), 5000);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(s.str()[i], 'a' + i % 26) << i;
  // One non-ASCII unit at the very end takes the conversion path.
  units.back() = 0x00E9;
  DUtf8StringFromUiString t(units.data(), static_cast<int64_t>(units.size()));
  // The last of the 5000 units now takes two bytes, so 4999 + 2 = 5001 and the sequence begins at
  // byte 4999.
  EXPECT_EQ(t.length(), 5001);
  EXPECT_EQ(hex(bytesOf(t).substr(4999)), "C3 A9");
}

// ---------------------------------------------------------------------------------------------
// UTF-8 -> UTF-16

struct DecodeCase {
  const char* name;
  Bytes bytes;
  Units units;
};

// Trailing bytes are not masked but added, with the expected marker bits subtracted afterwards.
// For E2 82 41 that gives 0x2000 + 0x80 + (0x41 - 0x80) = 0x2041, where masking would give 0x2081.
// A decoder rewritten with masks would therefore fail here. Values above U+10FFFF become one blank
// for the whole sequence, and a sequence cut off by the end becomes one U+FFFD.
const DecodeCase kDecodeCases[] = {
    // Well-formed
    {"U+0041", "A", u"A"},
    {"U+0000 inside a counted text", Bytes("a\0b", 3), Units(u"a\0b", 3)},
    {"U+00E9", "\xC3\xA9", Units{0x00E9}},
    {"U+07FF", "\xDF\xBF", Units{0x07FF}},
    {"U+20AC", "\xE2\x82\xAC", Units{0x20AC}},
    {"U+FFFF", "\xEF\xBF\xBF", Units{0xFFFF}},
    {"U+10000", "\xF0\x90\x80\x80", Units{0xD800, 0xDC00}},
    {"U+1F600", "\xF0\x9F\x98\x80", Units{0xD83D, 0xDE00}},
    {"U+10FFFE", "\xF4\x8F\xBF\xBE", Units{0xDBFF, 0xDFFE}},
    {"U+10FFFF (last code point)", "\xF4\x8F\xBF\xBF", Units{0xDBFF, 0xDFFF}},
    // Beyond U+10FFFF: a blank
    {"U+110000 (invalid)", "\xF4\x90\x80\x80", u" "},
    {"U+1FFFFF (F7 BF BF BF)", "\xF7\xBF\xBF\xBF", u" "},
    {"five-byte U+200000", "\xF8\x88\x80\x80\x80", u" "},
    {"five-byte lead FC", "\xFC\x84\x80\x80\x80", u" "},
    {"six-byte U+4000000", "\xFD\x80\x80\x80\x80\x80", u" "},
    {"six-byte lead FF", "\xFF\xBF\xBF\xBF\xBF\xBF", u" "},
    // Lenient forms decode to the value they compute
    {"stray continuation 80 -> U+0080", "\x80", Units{0x0080}},
    {"stray continuation BF -> U+00BF", "\xBF", Units{0x00BF}},
    {"stray continuations between letters", "a\x80\x81z", Units{'a', 0x80, 0x81, 'z'}},
    {"overlong zero C0 80 -> U+0000", "\xC0\x80", Units{0}},
    {"overlong slash C0 AF", "\xC0\xAF", u"/"},
    {"overlong three-byte E0 80 AF", "\xE0\x80\xAF", u"/"},
    {"surrogate ED A0 BD -> D83D", "\xED\xA0\xBD", Units{0xD83D}},
    {"surrogate pair as two 3-byte forms", "\xED\xA0\xBD\xED\xB8\x80", Units{0xD83D, 0xDE00}},
    {"continuation not checked: E2 82 41 -> U+2041", "\xE2\x82\x41", Units{0x2041}},
    // Truncated final sequence: one U+FFFD, then stop
    {"41 C3", "\x41\xC3", Units{0x41, 0xFFFD}},
    {"E2 82 at the end", "\xE2\x82", Units{0xFFFD}},
    {"F0 9F 98 at the end", "ab\xF0\x9F\x98", Units{'a', 'b', 0xFFFD}},
    {"lead of six with five bytes", "\xFD\x80\x80\x80\x80", Units{0xFFFD}},
};

TEST(DecodeUtf8, TableOfSequences) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const auto count = static_cast<int64_t>(c.bytes.size());
    EXPECT_EQ(hex(decodeAll(c.bytes)), hex(c.units));
    DUiString decoded;
    decoded.decodeUtf8(c.bytes.data(), count);
    EXPECT_EQ(hex(unitsOf(decoded)), hex(c.units));
    DUiString assigned;
    // decodeUtf8 and assignUtf8 are separate ways in, the latter trying a plain ASCII copy first.
    // Both must agree with the raw converter on malformed input as well.
    assigned.assignUtf8(c.bytes.data(), count);
    EXPECT_EQ(hex(unitsOf(assigned)), hex(c.units));
    EXPECT_EQ(assigned.str()[assigned.length()], 0);
  }
}

TEST(DecodeUtf8, LimitRuleWithAPairAtTheEdge) {
  const Bytes bytes =
      "a\xF0\x9F\x98\x80"
      "b";  // a D83D DE00 b
  const Units full = decodeAll(bytes);
  ASSERT_EQ(hex(full), "0061 D83D DE00 0062");
  for (int64_t limit = 0; limit <= 6; ++limit) {
    SCOPED_TRACE(limit);
    std::vector<char16_t> out(static_cast<size_t>(limit) + 1, 0x7E7E);
    ConversionTarget target{out.data(), 0, 0, limit};
    decodeUtf8Units(target, bytes.data(), static_cast<int64_t>(bytes.size()));
    // The full text has four units. With a limit of 3 the stored part is 0061 D83D and two units
    // are counted, so a cut may fall between the halves of a pair.
    EXPECT_EQ(target.written, std::min<int64_t>(limit > 0 ? limit - 1 : 0, 4));
    EXPECT_EQ(target.written + target.overflow, 4);
    EXPECT_EQ(Units(out.data(), static_cast<size_t>(target.written)),
              full.substr(0, static_cast<size_t>(target.written)));
    EXPECT_EQ(out[static_cast<size_t>(target.written)], 0x7E7E);
  }
}

TEST(DecodeUtf8, NegativeCountStopsAtTheZeroByte) {
  char16_t out[8];
  ConversionTarget target{out, 0, 0, 8};
  decodeUtf8Units(target, "a\xC3\xA9\0zz", -1);
  // The two bytes of U+00E9 form one unit, so together with the a there are two, and the text
  // behind the zero byte is ignored.
  EXPECT_EQ(target.written, 2);
}

// ---------------------------------------------------------------------------------------------
// DUiString

TEST(DUiString, StartsEmptyWith256Units) {
  DUiString s;
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.capacity(), 256);
  // One unit of the capacity is set aside for the terminator.
  EXPECT_EQ(s.maxLength(), 255);
  EXPECT_EQ(s.str()[0], 0);
}

TEST(DUiString, AssignUtf8NullCountsAndReplacement) {
  DUiString s;
  s.assignUtf8("old text");
  EXPECT_EQ(unitsOf(s), u"old text");
  s.assignUtf8("abcdef", 3);
  EXPECT_EQ(unitsOf(s), u"abc");
  // Null empties the string; it does not leave the old text in place.
  s.assignUtf8(nullptr);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.str()[0], 0);
  // A non-ASCII byte late in the text: the ASCII copy is dropped and the whole text decoded.
  Bytes text(100, 'k');
  text += "\xC3\xA9";
  s.assignUtf8(text.c_str());
  ASSERT_EQ(s.length(), 101);
  EXPECT_EQ(s.str()[99], u'k');
  EXPECT_EQ(s.str()[100], 0x00E9);
}

// The short cut asks for n + 2 units before copying; 254 bytes still fit the first buffer.
TEST(DUiString, AssignUtf8GrowsBeforeTheShortCut) {
  DUiString s;
  s.assignUtf8(Bytes(254, 'a').c_str());
  // 254 + 2 = 256 is exactly the capacity, so nothing grows here, while the next text of 255 bytes
  // asks for 257.
  EXPECT_EQ(s.length(), 254);
  EXPECT_EQ(s.capacity(), 256);
  s.assignUtf8(Bytes(255, 'b').c_str());
  EXPECT_EQ(unitsOf(s), Units(255, u'b'));
  EXPECT_EQ(s.capacity(), 512);  // 257 units wanted, doubled by the growth rule
  const Bytes long1(5000, 'c');
  s.assignUtf8(long1.c_str());
  EXPECT_EQ(unitsOf(s), Units(5000, u'c'));
}

// 300 characters of two bytes decode to 300 units: the first pass stores 255, counts 45, and the
// string grows once.
TEST(DUiString, DecodeUtf8GrowsOnceAndKeepsAPairThatStraddledTheBuffer) {
  Bytes accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  DUiString s;
  s.decodeUtf8(accents.c_str());
  EXPECT_EQ(unitsOf(s), Units(300, u'\u00E9'));
  EXPECT_EQ(s.capacity(), 512);

  // 254 letters, then U+1F600: the high half is the last unit that fits the first pass.
  const Bytes edge = Bytes(254, 'a') + "\xF0\x9F\x98\x80";
  DUiString t;
  t.decodeUtf8(edge.c_str());
  // The first pass stores 254 letters and the high half, 255 units in all, and counts one more.
  // After growing, the second pass must produce both halves.
  ASSERT_EQ(t.length(), 256);
  EXPECT_EQ(hex(unitsOf(t).substr(253)), "0061 D83D DE00");
  EXPECT_EQ(t.str()[256], 0);
}

TEST(DUiString, AppendAndPrepend) {
  const char16_t* longPathPrefix = u"\\\\?\\";
  DUiString path;
  path.assignUtf8("C:\\x");
  path.prepend(longPathPrefix);
  EXPECT_EQ(unitsOf(path), u"\\\\?\\C:\\x");

  DUiString empty;
  empty.prepend(longPathPrefix);  // like append
  EXPECT_EQ(unitsOf(empty), u"\\\\?\\");

  DUiString s;
  s.append(u"ab");
  // Null and empty arguments change nothing in either direction.
  s.append(nullptr);
  s.append(u"");
  s.prepend(nullptr);
  s.prepend(u"");
  s.append(u"cd");
  s.prepend(u"__");
  EXPECT_EQ(unitsOf(s), u"__abcd");
  EXPECT_EQ(s.str()[s.length()], 0);
}

TEST(DUiString, AppendAndPrependGrowKeepingTheText) {
  DUiString s;
  const Units chunk(250, u'x');
  s.append(chunk.c_str());
  s.append(u"0123456789");  // 260 units: grow(255 + 250 + 10 + 1) -> 1024 by the growth rule
  EXPECT_EQ(unitsOf(s), chunk + u"0123456789");
  EXPECT_EQ(s.capacity(), 1024);

  DUiString p;
  p.append(Units(252, u'y').c_str());
  p.prepend(u"\\\\?\\");  // 255 <= 252 + 1 + 4: grow(258) -> 512
  EXPECT_EQ(unitsOf(p), u"\\\\?\\" + Units(252, u'y'));
  EXPECT_EQ(p.capacity(), 512);

  Units expected;
  DUiString many;
  // The 6000 units arrive three at a time, so growth happens repeatedly and at different fill
  // levels, and each move has to carry the text along.
  for (int i = 0; i < 2000; ++i) {
    many.append(u"abc");
    expected += u"abc";
  }
  EXPECT_EQ(unitsOf(many), expected);
}

TEST(DUiString, AppendAndPrependOfItsOwnText) {
  DUiString s;
  s.append(Units(200, u'm').c_str());
  // The result needs 400 units where 255 fit, so the buffer is replaced during the call. The
  // source has to stay readable until it has been copied.
  s.append(s.str());  // grows while the source is its own buffer
  EXPECT_EQ(unitsOf(s), Units(400, u'm'));
  DUiString t;
  t.append(u"tail");
  // The source is the il inside the string's own text. Moving that text right to make room would
  // overwrite it, so it has to be secured first.
  t.prepend(t.str() + 2);
  EXPECT_EQ(unitsOf(t), u"iltail");
}

TEST(DUiString, GrowKeepsTheRequestedUnits) {
  DUiString s;
  s.assignUtf8("keep me");
  // The second argument is the number of units to carry over into a new buffer.
  s.grow(100, s.length());  // below the capacity: nothing happens
  EXPECT_EQ(s.capacity(), 256);
  s.grow(300, s.length());
  EXPECT_EQ(s.capacity(), 512);
  EXPECT_EQ(unitsOf(s), u"keep me");
}

TEST(DUiString, CopiesAreIndependent) {
  DUiString a;
  a.assignUtf8("caf\xC3\xA9");
  DUiString b(a);
  // The source changes after the copy was made, so a shared buffer would show up in b.
  a.append(u"!");
  EXPECT_EQ(unitsOf(b), u"caf\u00E9");
  b = a;
  EXPECT_EQ(unitsOf(b), u"caf\u00E9!");
}

// A parent that gives a fixed number of buffers and refuses after that.
class RationedAllocator : public IAllocator {
 public:
  explicit RationedAllocator(int buffers) : left_(buffers) {}
  void* allocate(int64_t size) override {
    // Null is the refusal signal, and the strings under test have to turn it into an exception.
    if (left_ == 0) return nullptr;
    --left_;
    return heap::tryAllocate(size);
  }
  // Freeing does not raise the allowance, so a string that returns an old buffer still cannot get
  // another one.
  void free(void* memory) override { heap::release(memory); }

 private:
  int left_;
};

TEST(DUiString, RefusedGrowthThrowsTheUnitCountAndKeepsAValidString) {
  RationedAllocator none(0);
  try {
    DUiString s(&none);
    FAIL() << "no exception";
  } catch (const allocator_bad_alloc& e) {
    // The size in the exception counts units and not bytes, and the first request of a
    // construction is for 128 of them.
    EXPECT_EQ(e.size(), 128u);
  }

  RationedAllocator two(2);  // the two buffers of construction
  DUiString s(&two);
  s.assignUtf8("short");
  Bytes accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  try {
    // The first pass has already overwritten the old text when growth is refused, so the content
    // is not promised afterwards, just a valid length and a terminator.
    s.decodeUtf8(accents.c_str());
    FAIL() << "no exception";
  } catch (const allocator_bad_alloc& e) {
    EXPECT_EQ(e.size(), 512u);  // 302 units wanted, after the growth rule
  }
  EXPECT_EQ(s.capacity(), 256);
  EXPECT_LE(s.length(), s.maxLength());
  EXPECT_EQ(s.str()[s.length()], 0);

  try {
    // Growth is refused here as well, and the terminator must still stand at the current length.
    s.append(Units(300, u'z').c_str());
    FAIL() << "no exception";
  } catch (const allocator_bad_alloc&) {
  }
  EXPECT_EQ(s.str()[s.length()], 0);
}

}  // namespace
