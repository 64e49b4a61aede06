// DString: the module's growable byte string (UTF-8 by convention), always NUL-terminated, and the small
// text helpers every part shares.
#pragma once

#include <cstdint>

#include "base/growth.h"
#include "streams/allocator.h"
#include "streams/vector_storage.h"

// True for null, an empty text, or a text made only of ' ' and the characters 9 to 13.
bool isBlank(const char* text);

// Writes the decimal digits of |value| (never a sign) left-padded with `pad` to `width` (at most 64; a
// negative width counts as 0). Without padding, or when the number is wider, at most `width` leading
// digits are copied. out must have room for width + 1 bytes. True when the number fits the width.
bool formatPadded(int32_t value, char* out, int64_t width, char pad);

// Invariants after every operation: str()[length()] == 0, 0 <= length() <= maxLength() == capacity() - 1.
// Bytes of value 0 may sit inside the text; C-text consumers stop there.
// Operations that grow throw std::bad_alloc when no memory can be had and leave the text as it was.
class DString {
 public:
  DString();  // 128-byte heap buffer; allocator_bad_alloc(128) when the heap refuses
  // Storage from `parent` instead of the heap. The module always uses the heap; this is the seam that
  // lets tests make allocation fail for real.
  explicit DString(IAllocator* parent);
  DString(const DString& other);  // byte copy into own storage
  DString& operator=(const DString& other);
  virtual ~DString();

  // Room for n bytes of text. False when no memory was obtained; the string is then unchanged.
  bool reserve(int64_t n);
  void append(const char* p, int64_t n);  // null or n <= 0: nothing
  void append(const char* cText);         // the whole C text; null: nothing
  void appendChar(char b);
  void assign(const char* cText);  // own str(): nothing; null: clears
  void assign(const DString& s);
  void clear();

  const char* str() const { return storage_.buffer(); }
  char* data() { return storage_.buffer(); }  // writable text, for converters (see setLength)
  int64_t length() const { return length_; }
  int64_t maxLength() const { return storage_.capacity() - 1; }
  int64_t capacity() const { return storage_.capacity(); }
  bool ownsBuffer() const { return storage_.owned(); }
  // Sets the length after text was written through data(), and stores the terminator.
  // RangeException unless 0 <= n <= maxLength().
  void setLength(int64_t n);

  DString& appendInt(int32_t v);       // plain decimal, "-" for negative values
  DString& appendInt64(int64_t v);     // the same for 64 bits
  void appendGroupedInt64(int64_t v);  // 1,234,567
  void appendGroupedHex64(int64_t v);  // lower case, a blank every four digits: 12 d687

 protected:
  // Starts in an inline buffer the string never gives back (DStringFixedBuffer). The buffer must be
  // zero-filled and outlive the string.
  DString(char* inlineBuffer, int64_t capacity, IAllocator* parent = nullptr);

 private:
  void growOrThrow(int64_t n);
  void terminate() { storage_.buffer()[length_] = 0; }

  AllocatorClientForVector<char> storage_;
  int64_t length_ = 0;
};

// A DString that starts in an inline array of N bytes and moves to the heap for good once outgrown.
template <int N>
class DStringFixedBuffer : public DString {
  static_assert(N >= 2);

 public:
  DStringFixedBuffer() : DString(inline_, N) {}
  // Heap growth through `parent` (test seam, as for DString).
  explicit DStringFixedBuffer(IAllocator* parent) : DString(inline_, N, parent) {}
  explicit DStringFixedBuffer(const char* cText) : DStringFixedBuffer() { assign(cText); }
  DStringFixedBuffer(const DStringFixedBuffer& other) : DStringFixedBuffer() { assign(other); }
  DStringFixedBuffer& operator=(const DStringFixedBuffer& other) {
    assign(other);
    return *this;
  }
  ~DStringFixedBuffer() override = default;

  const char* inlineBuffer() const { return inline_; }

 private:
  char inline_[N] = {};
};
