/*
 * Picks the next capacity of a growable buffer by doubling the current one, with coarse rounding
 * in the middle range.
 */
#include "base/growth.h"

#include <algorithm>
#include <limits>

int64_t growCapacity(int64_t wanted, int64_t current) {
  if (current <= 0) return wanted;
  // Doubling stops at the int64_t maximum, since signed overflow would be undefined.
  const int64_t doubled =
      current > std::numeric_limits<int64_t>::max() / 2 ? std::numeric_limits<int64_t>::max() : 2 * current;
  const int64_t w = std::max(wanted, doubled);
  if (w <= 512) return w;
  if (w < 1024) return 1024;
  if (w < 2048) return 2048;
  if (w < 4096) return 4096;
  return w;
}
