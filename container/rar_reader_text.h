// Text between the module (UTF-8) and the UnRAR library (wchar_t names, and the thread's multibyte
// locale for names stored without the Unicode flag).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/dstring.h"
#include "platform/unrar_support.h"

// The library decodes names stored without the Unicode flag, and converts paths, with the thread's
// multibyte locale: every call runs under UTF-8. The outermost scope on a thread switches the locale;
// nested ones (each reader operation opens one, each library call another) find it switched.
class Utf8Scope {
 public:
  Utf8Scope() {
    if (depth_++ == 0) locale_.emplace();
  }
  ~Utf8Scope() { --depth_; }
  Utf8Scope(const Utf8Scope&) = delete;
  Utf8Scope& operator=(const Utf8Scope&) = delete;

 private:
  static thread_local int depth_;
  std::optional<platform::ScopedUtf8CharacterLocale> locale_;
};

template <class Call>
auto underUtf8Locale(Call&& call) {
  Utf8Scope utf8;
  return call();
}

// At most `limit` units of `wide`, up to its first NUL, in UTF-8 (null gives empty). Throws
// std::bad_alloc when `out` cannot grow.
void utf8FromWide(const wchar_t* wide, size_t limit, DString& out);

// A UTF-8 text as the library's wide text, NUL-terminated.
std::vector<wchar_t> wideFromUtf8(const char* text);

inline std::string_view viewOf(const DString& text) {
  return {text.str(), static_cast<size_t>(text.length())};
}
