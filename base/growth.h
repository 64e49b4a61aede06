// The capacity growth rule shared by every growable buffer.
#pragma once

#include <cstdint>

// With a current capacity of 0 the wanted size is used as it is; otherwise the wanted size is raised to
// at least twice the current capacity and then to the coarse steps 1024, 2048 and 4096:
// (512, 1024) -> 1024, [1024, 2048) -> 2048, [2048, 4096) -> 4096; sizes up to 512 and from 4096 stay.
int64_t growCapacity(int64_t wanted, int64_t current);
