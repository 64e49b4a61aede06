/*
 * Converts names between UTF-8 and the library's wide units, and holds each thread's nesting count
 * for the locale switch.
 */
#include "container/rar_reader_text.h"

#include <cwchar>
#include <new>

#include "foundation/conversion.h"

thread_local int Utf8Scope::depth_ = 0;

void utf8FromWide(const wchar_t* wide, size_t limit, DString& out) {
  out.clear();
  if (wide == nullptr) return;
  const size_t count = wcsnlen(wide, limit);
  // Reserves the worst case, four bytes per unit, before encoding: 10 units take 40.
  if (!out.reserve(static_cast<int64_t>(4 * count))) throw std::bad_alloc();
  out.setLength(static_cast<int64_t>(encodeWideUtf8(wide, count, out.data())));
}

std::vector<wchar_t> wideFromUtf8(const char* text) {
  DUiString utf16;
  utf16.assignUtf8(text);
  std::vector<wchar_t> wide;
  wide.reserve(static_cast<size_t>(utf16.length()) + 1);
  for (const char16_t* units = utf16.str(); *units != 0; ++units) {
    uint32_t c = units[0];
    // With a 4-byte wchar_t, D83D DE00 joins into 1F600; units[1] is at worst the terminator.
    if (sizeof(wchar_t) == 4 && isHighSurrogate(c) && isLowSurrogate(units[1])) {
      c = combineSurrogates(c, units[1]);
      ++units;
    }
    wide.push_back(static_cast<wchar_t>(c));
  }
  wide.push_back(0);
  return wide;
}
