// Operating-system services around the UnRAR library calls.
#pragma once

namespace platform {

// POSIX: while alive, the calling thread's character-type locale is UTF-8 ("C.UTF-8"); the previous
// thread locale comes back at destruction. Only the calling thread is affected (the process locale is
// never changed), so the library's multibyte conversions see UTF-8 whatever locale the host runs
// under. When the system has no UTF-8 locale the scope changes nothing (active() is false).
// Windows: the library takes wide names there and decodes names stored without the Unicode flag
// with the system's code pages; the scope changes nothing (active() is false).
class ScopedUtf8CharacterLocale {
 public:
  ScopedUtf8CharacterLocale();
  ~ScopedUtf8CharacterLocale();
  ScopedUtf8CharacterLocale(const ScopedUtf8CharacterLocale&) = delete;
  ScopedUtf8CharacterLocale& operator=(const ScopedUtf8CharacterLocale&) = delete;

  bool active() const { return previous_ != nullptr; }

 private:
  void* previous_ = nullptr;  // the thread's locale before the scope (a locale_t)
};

// True when the calling thread's multibyte encoding is UTF-8 (for tests and diagnostics).
bool threadCharacterLocaleIsUtf8();

}  // namespace platform
