#include "base/errors.h"

#include <charconv>
#include <cstring>

namespace {

// Composes a message in a fixed array. A piece is taken only when the text, the piece and the
// terminator fit; a piece that does not fit is skipped whole and later pieces are still tried.
class FittingText {
 public:
  FittingText(char* text, int64_t capacity) : text_(text), capacity_(capacity) { text_[0] = 0; }

  FittingText& add(const char* piece) {
    const int64_t n = static_cast<int64_t>(std::strlen(piece));
    if (length_ + n + 1 < capacity_) {
      std::memcpy(text_ + length_, piece, n + 1);
      length_ += n;
    }
    return *this;
  }
  FittingText& add(int64_t number) {
    char digits[24];
    *std::to_chars(digits, digits + sizeof digits - 1, number).ptr = 0;
    return add(digits);
  }
  int64_t length() const { return length_; }

 private:
  char* text_;
  int64_t capacity_;
  int64_t length_ = 0;
};

// Range messages show only the low 32 bits, read as a signed value.
int64_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

RangeException::RangeException(const char* name, int64_t index, int64_t limit)
    : name_(name), index_(index), limit_(limit) {
  FittingText text(message_, kMessageSize);
  text.add("Range error");
  if (name) text.add(" ").add(name);
  text.add(" ").add(low32(index)).add(" ").add(low32(limit));
  messageLength_ = text.length();
}

AllocationFailureReport::AllocationFailureReport(int64_t count, int64_t elementSize) noexcept {
  FittingText(report_, kReportSize)
      .add("Allocation failure: ")
      .add("Insufficient memory to allocate ")
      .add(count)
      .add(" items of size ")
      .add(elementSize);
}

void reportAllocationFailure(int64_t count, int64_t elementSize) {
  throw AllocationFailureReport(count, elementSize);
}

void throwRangeException(const char* label, int64_t newCount, int64_t currentCount) {
  throw RangeException(label, newCount, currentCount);
}
