// Exceptions of the module. Only memory exhaustion and an index outside a container's range throw;
// every other failure travels as a result code.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

// An index or count outside the range of a container. Copying copies all fields.
class RangeException : public std::exception {
 public:
  static constexpr int kMessageSize = 256;

  // `name` names the container and may be null; it must outlive the exception.
  // The message is "Range error[ name] index limit", index and limit shown as their low 32 bits.
  RangeException(const char* name, int64_t index, int64_t limit);

  const char* what() const noexcept override { return message_; }
  const char* name() const noexcept { return name_; }
  int64_t index() const noexcept { return index_; }
  int64_t limit() const noexcept { return limit_; }

 private:
  char message_[kMessageSize];
  int64_t messageLength_;
  const char* name_;
  int64_t index_;
  int64_t limit_;
};

// Base of the module's own memory exceptions. `size` is the amount refused, in the thrower's unit
// (bytes for byte buffers, elements for element buffers, 0 when not applicable).
class allocator_exception : public std::exception {
 public:
  allocator_exception(const char* message, uint64_t size) noexcept : message_(message), size_(size) {}
  const char* what() const noexcept override { return message_; }
  uint64_t size() const noexcept { return size_; }

 private:
  const char* message_;  // static text
  uint64_t size_;
};

// "Allocation failed". Deliberately not a std::bad_alloc: a handler for std::bad_alloc does not catch it.
class allocator_bad_alloc : public allocator_exception {
 public:
  explicit allocator_bad_alloc(uint64_t size) noexcept : allocator_exception("Allocation failed", size) {}
};

// The std::bad_alloc raised by reportAllocationFailure. what() is the standard text; report() carries
// "Allocation failure: Insufficient memory to allocate <count> items of size <size>".
class AllocationFailureReport : public std::bad_alloc {
 public:
  static constexpr int kReportSize = 256;
  AllocationFailureReport(int64_t count, int64_t elementSize) noexcept;
  const char* report() const noexcept { return report_; }

 private:
  char report_[kReportSize];
};

// A vector could not reserve room for `count` elements of `elementSize` bytes. Throws
// AllocationFailureReport.
[[noreturn]] void reportAllocationFailure(int64_t count, int64_t elementSize = 8);

// Throws RangeException(label, newCount, currentCount).
[[noreturn]] void throwRangeException(const char* label, int64_t newCount, int64_t currentCount);
