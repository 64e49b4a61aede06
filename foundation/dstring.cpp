#include "foundation/dstring.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace {

constexpr int64_t kDefaultCapacity = 128;
// Text lengths above this are refused outright, so the growth sums below cannot overflow.
constexpr int64_t kLongestText = std::numeric_limits<int64_t>::max() / 4;

// Decimal or hexadecimal digits of a magnitude, lower case, into `out`; returns their count.
int digitsOf(uint64_t magnitude, char* out, int outSize, int base) {
  return static_cast<int>(std::to_chars(out, out + outSize, magnitude, base).ptr - out);
}

uint64_t magnitudeOf(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

bool isBlank(const char* text) {
  if (!text) return true;
  for (; *text; ++text) {
    if (*text != ' ' && (*text < 9 || *text > 13)) return false;
  }
  return true;
}

bool formatPadded(int32_t value, char* out, int64_t width, char pad) {
  width = std::clamp<int64_t>(width, 0, 64);
  char digits[64];
  const int64_t k = digitsOf(magnitudeOf(value), digits, sizeof digits, 10);
  if (out) {
    if (pad != 0 && k < width) {
      std::memset(out, pad, width - k);
      std::memcpy(out + width - k, digits, k);
      out[width] = 0;
    } else {
      const int64_t n = std::min(k, width);  // a wider number keeps its leading digits
      std::memcpy(out, digits, n);
      out[n] = 0;
    }
  }
  return k <= width;
}

DString::DString() : storage_(nullptr, kDefaultCapacity) { terminate(); }

DString::DString(IAllocator* parent) : storage_(parent, kDefaultCapacity) { terminate(); }

DString::DString(char* inlineBuffer, int64_t capacity, IAllocator* parent) : storage_(parent) {
  storage_.useUnowned(inlineBuffer, capacity);
  terminate();
}

DString::DString(const DString& other) : DString() { assign(other); }

DString& DString::operator=(const DString& other) {
  assign(other);
  return *this;
}

DString::~DString() = default;

bool DString::reserve(int64_t n) {
  if (maxLength() >= n) return true;
  if (n > kLongestText) return false;
  const int64_t wanted = growCapacity(n + 1, capacity());
  char* fresh = storage_.obtain(wanted);
  if (!fresh) return false;
  if (str()) std::memcpy(fresh, str(), std::min(length_ + 1, wanted));
  storage_.adopt(fresh, wanted);  // an inline array is never given back
  terminate();
  return true;
}

// Room for a text of `total` bytes: first the new text plus as much again as the string could hold,
// so repeated appends grow geometrically, then the bare need. The text is untouched on failure.
void DString::growOrThrow(int64_t total) {
  if (total > kLongestText) throw std::bad_alloc();
  if (reserve(total + maxLength())) return;
  if (maxLength() < total + 1 && reserve(total + 1)) return;
  throw std::bad_alloc();
}

void DString::append(const char* p, int64_t n) {
  if (!p || n <= 0) return;
  if (n > maxLength() - length_) {
    // A source inside our own buffer must survive the move to a new one.
    const char* base = str();
    const bool inside =
        std::less_equal<const char*>()(base, p) && std::less<const char*>()(p, base + capacity());
    const int64_t offset = inside ? p - base : 0;
    if (n > kLongestText - length_) throw std::bad_alloc();
    growOrThrow(length_ + n);
    if (inside) p = str() + offset;
  }
  std::memmove(data() + length_, p, n);
  length_ += n;
  terminate();
}

void DString::append(const char* cText) {
  if (cText) append(cText, static_cast<int64_t>(std::strlen(cText)));
}

void DString::appendChar(char b) {
  if (length_ >= maxLength() && !reserve(2 * maxLength() + 1)) throw std::bad_alloc();
  data()[length_++] = b;
  terminate();
}

void DString::assign(const char* cText) {
  if (cText == str()) return;
  if (!cText) return clear();
  const int64_t n = static_cast<int64_t>(std::strlen(cText));
  // Grow as an append to the cleared string would, but before clearing, so a failure keeps the old text.
  if (n > maxLength()) growOrThrow(n);
  clear();
  append(cText, n);
}

void DString::assign(const DString& s) {
  if (&s == this || s.str() == str()) return;
  const int64_t m = s.str() ? s.length() : 0;
  if (m > 0 && maxLength() < m + 1 && !reserve(m + 1)) throw std::bad_alloc();
  clear();
  if (m <= 0) return;
  std::memcpy(data(), s.str(), m);
  length_ = m;
  terminate();
}

void DString::clear() {
  length_ = 0;
  terminate();
}

void DString::setLength(int64_t n) {
  if (n < 0 || n > maxLength()) throwRangeException("DString", n, maxLength());
  length_ = n;
  terminate();
}

DString& DString::appendInt(int32_t v) { return appendInt64(v); }

DString& DString::appendInt64(int64_t v) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  append(text, end - text);
  return *this;
}

namespace {

// Sign, then the digits with `separator` before every complete group of `group` digits that follows.
int64_t groupedText(int64_t v, int base, int group, char separator, char* out) {
  char digits[80];
  const int k = digitsOf(magnitudeOf(v), digits, sizeof digits, base);
  int64_t n = 0;
  if (v < 0) out[n++] = '-';
  for (int i = 0; i < k; ++i) {
    out[n++] = digits[i];
    const int following = k - 1 - i;
    if (following >= group && following % group == 0) out[n++] = separator;
  }
  return n;
}

}  // namespace

void DString::appendGroupedInt64(int64_t v) {
  char text[80];
  append(text, groupedText(v, 10, 3, ',', text));
}

void DString::appendGroupedHex64(int64_t v) {
  char text[80];
  append(text, groupedText(v, 16, 4, ' ', text));
}
