// Windows form of the services around the UnRAR library calls.
#include "platform/unrar_support.h"

#include <clocale>
#include <cstring>

namespace platform {

// The library is given wide names on Windows and decodes names stored without the Unicode flag
// with the system's code pages: there is no thread locale to change, so the scope is inactive.
ScopedUtf8CharacterLocale::ScopedUtf8CharacterLocale() = default;

ScopedUtf8CharacterLocale::~ScopedUtf8CharacterLocale() = default;

bool threadCharacterLocaleIsUtf8() {
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  return name != nullptr && (std::strstr(name, ".UTF-8") != nullptr ||
                             std::strstr(name, ".utf8") != nullptr || std::strstr(name, ".65001") != nullptr);
}

}  // namespace platform
