// UTF-8 <-> UTF-16 conversion for the module's text (UTF-8) and the wide text of system and
// library calls (UTF-16, char16_t units).
//
// Both converters are lenient: every input gives some output and nothing is reported as an error.
// They write into a bounded target and count what did not fit, so a caller converts into the
// buffer it already has and converts once more into an exactly sized one only when needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/dstring.h"
#include "streams/vector_storage.h"

// Bounded output of encodeUtf8 (bytes) and decodeUtf8Units (16-bit units).
// The caller sets `written` and `overflow` to 0 before a conversion and stores the terminator
// itself afterwards (at out[written] when written < limit). One element is always kept free for
// that terminator: an element is stored only while written + 1 < limit; every element that does
// not fit adds 1 to `overflow`. Afterwards written + overflow is the full converted size.
struct ConversionTarget {
  void* out;
  int64_t overflow;
  int64_t written;
  int64_t limit;
};

// Surrogate halves of UTF-16 and the code point of a valid pair (high, then low).
constexpr bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr uint32_t combineSurrogates(uint32_t high, uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The pair of a code point from 0x10000 to 0x10FFFF.
constexpr char16_t highSurrogateOf(uint32_t codePoint) {
  return static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
}
constexpr char16_t lowSurrogateOf(uint32_t codePoint) {
  return static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
}

// The UTF-8 form of one code point (or lone surrogate) at `out`, which has room for 4 bytes; a value
// above U+10FFFF becomes U+FFFD. Returns the bytes written (1 to 4).
int encodeCodePointUtf8(uint32_t codePoint, char* out);

// wchar_t text (UTF-32 on POSIX, UTF-16 on Windows) -> UTF-8 at `out`, which has room for
// 4 * count bytes. A valid surrogate pair becomes one code point either way (archives made on
// Windows can hold pairs inside UTF-32 text too); a lone surrogate keeps its 3-byte form and a value
// beyond U+10FFFF becomes U+FFFD. Returns the bytes written; no terminator is stored.
size_t encodeWideUtf8(const wchar_t* wide, size_t count, char* out);

// UTF-16 -> UTF-8. A valid surrogate pair becomes one 4-byte sequence; a lone surrogate is encoded
// on its own as 3 bytes. Bytes are stored one by one under the limit rule, so a sequence may be
// cut at the end of the room (the cut bytes are counted in overflow).
// A negative count means: the units up to the first 0 unit. `units` may be null only with count 0.
void encodeUtf8(ConversionTarget& target, const char16_t* units, int64_t count);

// UTF-8 -> UTF-16, lenient: stray continuation bytes give U+0080..U+00BF, overlong and surrogate
// forms give the value they compute, values above U+10FFFF give a blank (0x0020), a sequence cut off
// at the end of the input gives one U+FFFD and ends the conversion. Continuation bytes are not
// checked. A negative count means: the bytes up to the first 0 byte.
void decodeUtf8Units(ConversionTarget& target, const char* bytes, int64_t count);

// A DString whose text is the UTF-8 form of a UTF-16 text. Null text or count 0: empty.
// Count negative: up to the first 0 unit. Throws std::bad_alloc when the buffer cannot grow.
class DUtf8StringFromUiString : public DString {
 public:
  DUtf8StringFromUiString() = default;
  DUtf8StringFromUiString(const char16_t* text, int64_t count = -1);
  // Replaces the text by the UTF-8 form of `text`, reusing the buffer at hand.
  void assignUiString(const char16_t* text, int64_t count = -1);
};

// The module's UTF-16 string. Always 0-terminated: str()[length()] == 0.
// A new string is empty with room for 255 units. Growing throws allocator_bad_alloc carrying the
// unit count; the string keeps a valid, terminated text when that happens.
class DUiString {
 public:
  DUiString();
  // Storage from `parent` (null: the process heap; the module always passes null).
  explicit DUiString(IAllocator* parent);
  DUiString(const DUiString& other);
  DUiString& operator=(const DUiString& other);
  ~DUiString();

  // Sets the text from UTF-8 (null: empty; negative count: up to the 0 byte). All-ASCII text is
  // widened without decoding; anything else goes through decodeUtf8.
  void assignUtf8(const char* bytes, int64_t count = -1);
  // Sets the text by decoding UTF-8 (negative count: up to the 0 byte), growing at most once.
  void decodeUtf8(const char* bytes, int64_t count = -1);
  // Append / put in front a 0-terminated UTF-16 text (null or empty: nothing).
  void append(const char16_t* text);
  void prepend(const char16_t* text);
  // Makes the capacity at least n units (by the capacity growth rule). A new buffer keeps the first
  // `keep` units; the text is cut to them when it was longer.
  void grow(int64_t n, int64_t keep);
  void clear();

  const char16_t* str() const { return data_; }
  // Writable text for converters; setLength stores the terminator (n <= maxLength()).
  char16_t* data() { return data_; }
  void setLength(int64_t n);
  int64_t length() const { return length_; }
  int64_t maxLength() const { return maxLength_; }
  int64_t capacity() const { return holder_.capacity(); }

 private:
  bool pointsIntoBuffer(const char16_t* text) const;
  void replaceBuffer(int64_t units, int64_t keep);
  void assignUnits(const char16_t* units, int64_t count);

  AllocatorClientForVector<char16_t> holder_;
  char16_t* data_ = nullptr;
  int64_t length_ = 0;
  int64_t maxLength_ = -1;
};
