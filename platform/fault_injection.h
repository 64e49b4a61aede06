// A test seam that makes the Nth call of a kind fail: allocations, file operations and the host
// stream's write. Inert unless a test arms it; then each hooked call counts down its kind.
//
// A hook costs one relaxed atomic load while nothing is armed:
//   if (fault::failNow(fault::Kind::FileRead)) return false;
// A failing call sets the thread's last error to an I/O error code before it answers.
#pragma once

#include <atomic>
#include <cstdint>

namespace fault {

enum class Kind : int {
  Allocation,  // the module's heap requests and, in test executables, operator new
  FileOpen,
  FileRead,
  FileWrite,
  FileClose,  // the handle is still released, as a failed close on POSIX does
  FileRemove,
  FileRename,
  HostWrite,  // the host stream's write (counted by the test's host stream)
  Count
};

constexpr int kKindCount = static_cast<int>(Kind::Count);
const char* kindName(Kind kind);

// The `nth` call of `kind` from now fails (1 is the next call), once; other kinds keep counting.
void arm(Kind kind, int64_t nth);
// Every kind disarmed.
void disarm();
// Whether the failure armed for the kind was delivered.
bool fired(Kind kind);

namespace detail {
extern std::atomic<bool> anyArmed;
bool failNowSlow(Kind kind);
}  // namespace detail

inline bool failNow(Kind kind) {
  return detail::anyArmed.load(std::memory_order_relaxed) && detail::failNowSlow(kind);
}

}  // namespace fault
