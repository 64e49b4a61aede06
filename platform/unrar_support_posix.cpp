// POSIX form of the services around the UnRAR library calls.
#include "platform/unrar_support.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>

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

bool clearSpecialModeBits(const char* utf8Path) {
  struct stat info;
  if (utf8Path == nullptr || lstat(utf8Path, &info) != 0 || S_ISLNK(info.st_mode)) return false;
  constexpr mode_t kSpecialBits = S_ISUID | S_ISGID | S_ISVTX;
  if ((info.st_mode & kSpecialBits) == 0) return true;
  return fchmodat(AT_FDCWD, utf8Path, info.st_mode & 0777, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace platform
