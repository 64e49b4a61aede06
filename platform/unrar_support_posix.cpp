// POSIX form of the services around the UnRAR library calls.
#include "platform/unrar_support.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace platform {

namespace {

// One locale object for the process, made on first use and kept for the process's life: threads may
// still stand in it while statics are destroyed, so it is never freed.
locale_t utf8CharacterLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

ScopedUtf8CharacterLocale::ScopedUtf8CharacterLocale() {
  locale_t utf8 = utf8CharacterLocale();
  if (utf8 != static_cast<locale_t>(0)) previous_ = uselocale(utf8);
}

ScopedUtf8CharacterLocale::~ScopedUtf8CharacterLocale() {
  if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

bool threadCharacterLocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace platform
