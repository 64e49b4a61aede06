#include "foundation/conversion.h"

#include <cstring>
#include <new>

#include "base/errors.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kBlank = 0x0020;

// Scans and copies run over fixed blocks of kBlock elements: a constant trip count and unaliased
// pointers let the compiler vectorise them even at -O2; the tail runs element by element.
constexpr int64_t kBlock = 32;

template <class Unit>
int64_t unitsBeforeZero(const Unit* text) {
  const Unit* p = text;
  while (*p != 0) ++p;
  return p - text;
}

// Stores elements under the limit rule of ConversionTarget. The counters live in locals while a
// conversion runs (stores through a byte pointer could alias the target) and go back at the end.
// Once one element has not fit none after it can, so a caller that knows the room for a whole
// sequence may take the unchecked path.
template <class Element>
class BoundedOutput {
 public:
  explicit BoundedOutput(ConversionTarget& target)
      : target_(target),
        out_(static_cast<Element*>(target.out)),
        written_(target.written),
        overflow_(target.overflow),
        room_(target.limit - 1) {}
  BoundedOutput(const BoundedOutput&) = delete;
  BoundedOutput& operator=(const BoundedOutput&) = delete;
  ~BoundedOutput() {
    target_.written = written_;
    target_.overflow = overflow_;
  }

  // written + n < limit: n more elements can be stored.
  bool hasRoomFor(int64_t n) const { return written_ + n <= room_; }
  bool exhausted() const { return written_ >= room_; }
  void putUnchecked(Element e) { out_[written_++] = e; }
  // Direct writing of a sequence already known to fit.
  Element* cursor() const { return out_ + written_; }
  void advance(int64_t n) { written_ += n; }
  void countOverflow(int64_t n) { overflow_ += n; }
  void put(Element e) {
    if (written_ < room_) {
      out_[written_++] = e;
    } else {
      ++overflow_;
    }
  }

 private:
  ConversionTarget& target_;
  Element* out_;
  int64_t written_;
  int64_t overflow_;
  int64_t room_;
};

inline int encodeCodePoint(uint32_t v, unsigned char* bytes) {
  return encodeCodePointUtf8(v, reinterpret_cast<char*>(bytes));
}

// The number of UTF-8 bytes encodeUtf8 gives for `count` units: 1 to 3 per unit, less 2 for each
// valid pair (3 + 3 become 4). Pairs cannot overlap, so counting every high-low neighbourhood
// matches the encoder's left-to-right pairing. Written block-wise so that it vectorises.
int64_t encodedSize(const char16_t* units, int64_t count) {
  auto unitSize = [](uint32_t u) -> uint32_t { return 1 + (u >= 0x80) + (u >= 0x800); };
  auto pairAt = [](uint32_t u, uint32_t next) -> uint32_t {
    // Bitwise on purpose: no branch in the vectorised loop.
    return static_cast<uint32_t>(isHighSurrogate(u)) & static_cast<uint32_t>(isLowSurrogate(next));
  };
  int64_t size = 0;
  int64_t i = 0;
  for (; i + kBlock < count; i += kBlock) {  // '<': units[i + kBlock] is read as the last neighbour
    uint32_t block = 0;
    for (int64_t j = 0; j < kBlock; ++j) {
      block += unitSize(units[i + j]) - 2 * pairAt(units[i + j], units[i + j + 1]);
    }
    size += block;
  }
  for (; i < count; ++i) {
    size += unitSize(units[i]);
    if (i + 1 < count) size -= 2 * pairAt(units[i], units[i + 1]);
  }
  return size;
}

// Sequence length and the offset that removes the marker bits of all its bytes at once, by lead byte.
struct SequenceShape {
  int length;
  uint32_t offset;
};

SequenceShape sequenceShape(unsigned char lead) {
  if (lead < 0xC0) return {1, 0};  // a stray continuation byte stands for itself
  if (lead < 0xE0) return {2, 0x3080u};
  if (lead < 0xF0) return {3, 0xE2080u};
  if (lead < 0xF8) return {4, 0x3C82080u};
  if (lead < 0xFD) return {5, 0xFA082080u};
  return {6, 0x82082080u};
}

void storeDecodedValue(BoundedOutput<char16_t>& out, uint32_t v) {
  if (v < 0x10000) {
    out.put(static_cast<char16_t>(v));
  } else if (v > 0x10FFFF) {
    out.put(kBlank);
  } else {
    out.put(highSurrogateOf(v));
    out.put(lowSurrogateOf(v));
  }
}

// True when every unit is below 0x80.
bool unitsAreAscii(const char16_t* units, int64_t count) {
  int64_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    char16_t all = 0;
    for (int64_t j = 0; j < kBlock; ++j) all |= units[i + j];
    if (all >= 0x80) return false;
  }
  char16_t all = 0;
  for (; i < count; ++i) all |= units[i];
  return all < 0x80;
}

void narrowAscii(char* __restrict out, const char16_t* __restrict units, int64_t count) {
  int64_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (int64_t j = 0; j < kBlock; ++j) out[i + j] = static_cast<char>(units[i + j]);
  }
  for (; i < count; ++i) out[i] = static_cast<char>(units[i]);
}

// Bit 7 set for a byte of 0x80 or more, and (through b - 1) for a 0 byte.
inline unsigned char notPlainAscii(unsigned char b) { return static_cast<unsigned char>(b | (b - 1)); }

// Widens bytes 1..127 into units; false at the first block holding a 0 byte or a byte of 0x80 or
// more (the units written so far are then not to be used).
bool widenAscii(char16_t* __restrict out, const char* __restrict bytes, int64_t count) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  int64_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    unsigned char flags = 0;
    for (int64_t j = 0; j < kBlock; ++j) flags |= notPlainAscii(in[i + j]);
    for (int64_t j = 0; j < kBlock; ++j) out[i + j] = in[i + j];
    if (flags & 0x80) return false;
  }
  unsigned char flags = 0;
  for (; i < count; ++i) {
    flags |= notPlainAscii(in[i]);
    out[i] = in[i];
  }
  return (flags & 0x80) == 0;
}

}  // namespace

int encodeCodePointUtf8(uint32_t v, char* out) {
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  if (v > 0x10FFFF) v = kReplacement;
  if (v < 0x80) {
    bytes[0] = static_cast<unsigned char>(v);
    return 1;
  }
  if (v < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 + (v >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 + (v & 0x3F));
    return 2;
  }
  if (v < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xE0 + (v >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 + ((v >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 + (v & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<unsigned char>(0xF0 + (v >> 18));
  bytes[1] = static_cast<unsigned char>(0x80 + ((v >> 12) & 0x3F));
  bytes[2] = static_cast<unsigned char>(0x80 + ((v >> 6) & 0x3F));
  bytes[3] = static_cast<unsigned char>(0x80 + (v & 0x3F));
  return 4;
}

size_t encodeWideUtf8(const wchar_t* wide, size_t count, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint32_t>(wide[i]);
    if (c < 0x80) {  // most names are ASCII
      out[n++] = static_cast<char>(c);
      continue;
    }
    if (isHighSurrogate(c) && i + 1 < count && isLowSurrogate(static_cast<uint32_t>(wide[i + 1]))) {
      c = combineSurrogates(c, static_cast<uint32_t>(wide[++i]));
    }
    n += static_cast<size_t>(encodeCodePointUtf8(c, out + n));
  }
  return n;
}

void encodeUtf8(ConversionTarget& target, const char16_t* units, int64_t count) {
  if (units == nullptr) return;
  if (count < 0) count = unitsBeforeZero(units);
  BoundedOutput<unsigned char> out(target);
  int64_t i = 0;
  while (i < count) {
    if (out.exhausted()) {
      // Nothing more can be stored: what remains is only counted.
      out.countOverflow(encodedSize(units + i, count - i));
      return;
    }
    uint32_t v = units[i++];
    if (isHighSurrogate(v) && i < count && isLowSurrogate(units[i])) v = combineSurrogates(v, units[i++]);
    if (out.hasRoomFor(4)) {
      out.advance(encodeCodePoint(v, out.cursor()));
    } else {
      // At the end of the room: byte by byte, so a sequence may be cut and the rest counted.
      unsigned char bytes[4];
      const int n = encodeCodePoint(v, bytes);
      for (int k = 0; k < n; ++k) out.put(bytes[k]);
    }
  }
}

void decodeUtf8Units(ConversionTarget& target, const char* bytes, int64_t count) {
  if (bytes == nullptr) return;
  if (count < 0) count = static_cast<int64_t>(std::strlen(bytes));
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  BoundedOutput<char16_t> out(target);
  int64_t i = 0;
  while (i < count) {
    const unsigned char lead = in[i];
    if (lead < 0x80) {
      out.put(lead);
      ++i;
      continue;
    }
    const SequenceShape shape = sequenceShape(lead);
    if (shape.length > count - i) {
      out.put(kReplacement);
      return;
    }
    // Wrapping unsigned arithmetic; the bytes after the lead are taken as they come.
    uint32_t v = 0;
    for (int k = 0; k < shape.length - 1; ++k) v = (v + in[i + k]) << 6;
    v = v + in[i + shape.length - 1] - shape.offset;
    storeDecodedValue(out, v);
    i += shape.length;
  }
}

// System and library texts are mostly ASCII: one scan decides, and a plain narrowing copy follows.
DUtf8StringFromUiString::DUtf8StringFromUiString(const char16_t* text, int64_t count) {
  assignUiString(text, count);
}

void DUtf8StringFromUiString::assignUiString(const char16_t* text, int64_t count) {
  clear();
  if (text == nullptr || count == 0) return;
  if (count < 0) count = unitsBeforeZero(text);

  if (unitsAreAscii(text, count)) {
    if (!reserve(count + 1)) throw std::bad_alloc();
    narrowAscii(data(), text, count);
    setLength(count);
    return;
  }

  // Convert into the buffer at hand; if that was too small, once more into one of the counted size.
  ConversionTarget target{data(), 0, 0, maxLength() + 1};
  encodeUtf8(target, text, count);
  const int64_t needed = target.written + 1 + target.overflow;
  if (needed > target.limit) {
    if (!reserve(needed)) throw std::bad_alloc();
    target = ConversionTarget{data(), 0, 0, maxLength() + 1};
    encodeUtf8(target, text, count);
  }
  int64_t length = target.written < 0 ? 0 : target.written;
  if (length > maxLength()) length = maxLength();
  setLength(length);
}

// ---------------------------------------------------------------------------------------------
// DUiString

DUiString::DUiString() : DUiString(nullptr) {}

DUiString::DUiString(IAllocator* parent) : holder_(parent) {
  // 128 units first, then the holder's rule turns a second request for 128 into 256.
  replaceBuffer(128, 0);
  replaceBuffer(128, 0);
  setLength(0);
}

DUiString::DUiString(const DUiString& other) : DUiString(other.holder_.parent()) {
  assignUnits(other.data_, other.length_);
}

DUiString& DUiString::operator=(const DUiString& other) {
  if (this != &other) assignUnits(other.data_, other.length_);
  return *this;
}

DUiString::~DUiString() = default;

// The holder rule for 16-bit text: nothing below the capacity; otherwise a fresh buffer sized by the
// growth rule (when there is a buffer already), keeping the first `keep` units.
void DUiString::replaceBuffer(int64_t units, int64_t keep) {
  const int64_t oldCapacity = holder_.capacity();
  if (units < oldCapacity) return;
  if (oldCapacity > 0) units = growCapacity(units, oldCapacity);
  char16_t* fresh = holder_.obtain(units);
  if (fresh == nullptr) throw allocator_bad_alloc(static_cast<uint64_t>(units));
  if (keep > oldCapacity) keep = oldCapacity;
  if (keep < 0) keep = 0;
  if (keep > 0) std::memcpy(fresh, data_, static_cast<size_t>(keep) * sizeof(char16_t));
  holder_.adopt(fresh, units);
  data_ = fresh;
  maxLength_ = units - 1;
  if (length_ > keep) length_ = keep;  // units not kept are no longer text
}

void DUiString::assignUnits(const char16_t* units, int64_t count) {
  length_ = 0;
  data_[0] = 0;
  if (count > maxLength_) grow(count + 1, 0);
  std::memcpy(data_, units, static_cast<size_t>(count) * sizeof(char16_t));
  setLength(count);
}

void DUiString::setLength(int64_t n) {
  length_ = n;
  data_[n] = 0;
}

void DUiString::clear() { setLength(0); }

void DUiString::grow(int64_t n, int64_t keep) {
  if (capacity() < n) replaceBuffer(n, keep);
  data_[length_] = 0;
}

void DUiString::assignUtf8(const char* bytes, int64_t count) {
  if (bytes == nullptr) {
    clear();
    return;
  }
  if (count < 0) count = static_cast<int64_t>(std::strlen(bytes));
  length_ = 0;
  data_[0] = 0;
  // ASCII gives one unit per byte: with room for all of them the short cut never grows mid-way.
  if (maxLength_ <= count + 1) grow(count + 2, 0);
  if (widenAscii(data_, bytes, count)) {
    setLength(count);
    return;
  }
  // A 0 byte inside the count also leaves the short cut: decoding keeps it as a unit.
  clear();
  decodeUtf8(bytes, count);
}

// Decodes into the buffer at hand and counts what did not fit, so that a text grows at most once,
// to the size the first pass counted.
void DUiString::decodeUtf8(const char* bytes, int64_t count) {
  if (bytes == nullptr) count = 0;
  if (count < 0) count = static_cast<int64_t>(std::strlen(bytes));
  data_[0] = 0;
  ConversionTarget target{data_, 0, 0, maxLength_ + 1};
  decodeUtf8Units(target, bytes, count);
  if (target.overflow != 0) {
    const int64_t needed = target.written + 1 + target.overflow;
    // The first pass overwrote the old text; empty it so that a failed grow leaves a valid string.
    setLength(0);
    grow(needed + 1, 0);
    target = ConversionTarget{data_, 0, 0, maxLength_ + 1};
    decodeUtf8Units(target, bytes, count);
  }
  int64_t length = target.written < 0 ? 0 : target.written;
  if (length > maxLength_) length = maxLength_;
  setLength(length);
}

bool DUiString::pointsIntoBuffer(const char16_t* text) const {
  return text >= data_ && text < data_ + capacity();
}

void DUiString::append(const char16_t* text) {
  if (text == nullptr || text[0] == 0) return;
  if (pointsIntoBuffer(text)) {
    // A piece of this string itself: growing would free it, moving would overwrite it.
    DUiString copy(holder_.parent());
    copy.append(text);
    append(copy.str());
    return;
  }
  const int64_t m = unitsBeforeZero(text);
  if (length_ + m > maxLength_) grow(maxLength_ + length_ + m + 1, length_);
  std::memcpy(data_ + length_, text, static_cast<size_t>(m) * sizeof(char16_t));
  setLength(length_ + m);
}

void DUiString::prepend(const char16_t* text) {
  if (text == nullptr || text[0] == 0) return;
  if (length_ == 0) {
    append(text);
    return;
  }
  if (pointsIntoBuffer(text)) {
    DUiString copy(holder_.parent());
    copy.append(text);
    prepend(copy.str());
    return;
  }
  const int64_t m = unitsBeforeZero(text);
  if (maxLength_ <= length_ + 1 + m) grow(length_ + m + 2, length_);
  std::memmove(data_ + m, data_, static_cast<size_t>(length_) * sizeof(char16_t));
  std::memcpy(data_, text, static_cast<size_t>(m) * sizeof(char16_t));
  setLength(length_ + m);
}
