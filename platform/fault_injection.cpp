/*
 * Keeps one countdown per kind of operation and reports failure to the single call that takes it
 * from 1 to 0. The inline hook reaches these countdowns only while the shared flag is set, which
 * lasts from arm until disarm, even after the failure is delivered.
 */
#include "platform/fault_injection.h"

#include <cerrno>

#include "platform/platform.h"

namespace fault {

namespace detail {
constinit std::atomic<bool> anyArmed{false};
}  // namespace detail

namespace {

struct KindState {
  std::atomic<int64_t> countdown{0};  // 0: not armed
  std::atomic<bool> fired{false};
};

KindState states[kKindCount];

KindState& stateOf(Kind kind) { return states[static_cast<int>(kind)]; }

}  // namespace

const char* kindName(Kind kind) {
  static constexpr const char* kNames[kKindCount] = {"allocation",  "file open",  "file read",
                                                     "file write",  "file close", "file remove",
                                                     "file rename", "host write"};
  const int i = static_cast<int>(kind);
  return i >= 0 && i < kKindCount ? kNames[i] : "?";
}

void arm(Kind kind, int64_t nth) {
  KindState& state = stateOf(kind);
  // Cleared before the countdown starts, so a failure delivered at once is not erased.
  state.fired.store(false);
  state.countdown.store(nth > 0 ? nth : 0);
  detail::anyArmed.store(true);
}

// Leaves the fired marks alone, so a test can disarm first and ask afterwards.
void disarm() {
  detail::anyArmed.store(false);
  for (KindState& state : states) state.countdown.store(0);
}

bool fired(Kind kind) { return stateOf(kind).fired.load(); }

bool detail::failNowSlow(Kind kind) {
  KindState& state = stateOf(kind);
  if (state.countdown.load(std::memory_order_relaxed) == 0) return false;
  // With nth 3, successive calls see 3, 2 and 1, and the third fails. Concurrent callers each see
  // a different value, so just one sees 1.
  if (state.countdown.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  state.fired.store(true);
#ifdef _WIN32
  platform::setLastError(29);  // ERROR_WRITE_FAULT
#else
  platform::setLastError(EIO);
#endif
  return true;
}

}  // namespace fault
