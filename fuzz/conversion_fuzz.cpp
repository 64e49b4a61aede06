// Text conversion both ways on arbitrary input: the input read as UTF-8 bytes and as UTF-16 units.
// The size a bounded first pass reports is what an exact second pass writes, the two agree on what
// both wrote, UTF-8 made from UTF-16 without lone surrogates is valid, and valid text survives the
// round trip unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/conversion.h"

namespace {

// Aborting is what makes the fuzzer keep the input as a failure, and unlike assert it does not
// disappear in a build with NDEBUG.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Strict UTF-8: shortest forms, no surrogates, at most U+10FFFF.
bool isValidUtf8(const unsigned char* p, size_t n) {
  // Written without the module's converter, so that it can judge the converter's output
  // independently.
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    size_t length;
    uint32_t value;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      // C0 and C1 are refused by the range above, since they could only start overlong forms;
      // two-byte sequences therefore need no check of their value later.
      length = 2;
      value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      value = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      value = b & 0x07;
    } else {
      return false;
    }
    // Has to come before the loop, which reads up to length - 1 bytes past the lead byte.
    if (i + length > n) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[i + k] & 0x3F);
    }
    // E0 80 80 gives 0 and is overlong, ED A0 80 gives the surrogate D800, and F4 90 80 80 gives
    // 110000, beyond the last code point.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool hasLoneSurrogate(const std::vector<char16_t>& units) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      // Steps over the low half, which would otherwise be taken for a lone one on the next turn.
      ++i;
    } else if (isHighSurrogate(units[i]) || isLowSurrogate(units[i])) {
      return true;
    }
  }
  return false;
}

// Runs the conversion into a buffer of firstLimit elements, then into one sized from the first
// pass's counts, and returns the text without terminator. For a result of 10 elements and a limit
// of 4, the first pass may write at most 3, written and overflow must add up to 10, and the second
// pass gets a limit of 11.
template <class Element, class Convert>
std::vector<Element> twoPasses(int64_t firstLimit, Convert convert) {
  // The extra element keeps the buffer non-empty when firstLimit is 0.
  std::vector<Element> small(static_cast<size_t>(firstLimit) + 1, Element{});
  ConversionTarget first{small.data(), 0, 0, firstLimit};
  convert(first);
  check(first.written >= 0 && first.overflow >= 0, "counts are not negative");
  check(firstLimit == 0 ? first.written == 0 : first.written <= firstLimit - 1,
        "the terminator's room is kept");
  const int64_t total = first.written + first.overflow;
  std::vector<Element> exact(static_cast<size_t>(total) + 1, Element{});
  ConversionTarget second{exact.data(), 0, 0, total + 1};
  convert(second);
  check(second.overflow == 0 && second.written == total, "the first pass's size is what the second writes");
  check(std::memcmp(small.data(), exact.data(), static_cast<size_t>(first.written) * sizeof(Element)) == 0,
        "both passes write the same elements");
  // Drops the terminator's place, so size() is the length of the text and callers can compare it
  // directly.
  exact.resize(static_cast<size_t>(total));
  return exact;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the small buffer's limit, 0 to 63, and the remaining bytes are the text; a
  // byte of 70 gives 6. This lets the fuzzer move the cut to different places in a sequence.
  const int64_t firstLimit = data[0] % 64;
  ++data;
  --size;

  // Bytes as UTF-8.
  const char* bytes = reinterpret_cast<const char*>(data);
  const auto units = twoPasses<char16_t>(
      firstLimit, [&](ConversionTarget& t) { decodeUtf8Units(t, bytes, static_cast<int64_t>(size)); });
  // Malformed input is held only to the checks inside twoPasses, as its bytes need not come back
  // unchanged.
  if (isValidUtf8(data, size)) {
    const auto back = twoPasses<char>(firstLimit, [&](ConversionTarget& t) {
      encodeUtf8(t, units.data(), static_cast<int64_t>(units.size()));
    });
    check(back.size() == size && std::memcmp(back.data(), data, size) == 0, "valid UTF-8 round trip");
  }
  DUiString wide;
  // The input has no terminator of its own, so the text is copied up to its first zero byte, or
  // whole when it has none.
  const std::string text(bytes, strnlen(bytes, size));
  wide.assignUtf8(text.c_str());
  DUiString decoded;
  decoded.decodeUtf8(text.c_str());
  check(wide.length() == decoded.length() &&
            std::memcmp(wide.str(), decoded.str(), static_cast<size_t>(wide.length()) * 2) == 0,
        "the ASCII shortcut agrees with decoding");
  check(wide.str()[wide.length()] == 0, "terminated");

  // Bytes as UTF-16 units.
  std::vector<char16_t> input(size / 2);
  // Copied rather than cast, because data may be misaligned for char16_t after the step past the
  // first byte. An odd last byte is dropped.
  if (!input.empty()) std::memcpy(input.data(), data, input.size() * 2);
  const auto utf8 = twoPasses<char>(firstLimit, [&](ConversionTarget& t) {
    encodeUtf8(t, input.data(), static_cast<int64_t>(input.size()));
  });
  // A lone surrogate has no valid UTF-8 form, so such input could pass neither check.
  if (!hasLoneSurrogate(input)) {
    check(isValidUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size()),
          "UTF-8 out is valid");
    const auto again = twoPasses<char16_t>(firstLimit, [&](ConversionTarget& t) {
      decodeUtf8Units(t, utf8.data(), static_cast<int64_t>(utf8.size()));
    });
    check(again == input, "UTF-16 round trip");
  }
  std::vector<char16_t> terminated(input);
  terminated.push_back(0);
  DUtf8StringFromUiString narrow(terminated.data());
  // The input may hold zero units, and the string form is given no length, so the expected text
  // must stop at the first zero as well.
  const size_t upToZero = std::char_traits<char16_t>::length(terminated.data());
  // With a limit of 0 the first pass only measures.
  const auto expected = twoPasses<char>(
      0, [&](ConversionTarget& t) { encodeUtf8(t, terminated.data(), static_cast<int64_t>(upToZero)); });
  check(static_cast<size_t>(narrow.length()) == expected.size() &&
            std::memcmp(narrow.str(), expected.data(), expected.size()) == 0,
        "the string form equals the converter");
  return 0;
}
