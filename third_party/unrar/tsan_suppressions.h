// Forced into every source of the UnRAR library in ThreadSanitizer builds only, so that each program
// linked with the library carries these suppressions (a weak definition in each object; the linker
// keeps one, and it overrides the runtime's empty default).
//
// The library keeps one error record for the whole process (the global ErrHandler): every
// RAROpenArchiveEx resets it, and a failing open reads its code back, so with opens on several
// threads the code of a failed open may be another thread's (the open fails either way). That is
// the library's design and no file of it is edited; every other race in the library is reported.
#pragma once

extern "C" __attribute__((weak, visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:^ErrHandler$\n";
}
