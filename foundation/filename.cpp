#include "foundation/filename.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// The dot must be among the last 12 characters, so an extension has at most 11 characters after
// it.
constexpr int64_t kExtensionWindow = 12;    // a dot further from the end starts no extension
constexpr int64_t kClassicPathLimit = 255;  // from this length on a name needs the long form
constexpr char kExtensionStops[] = " \\/?\"'<>,:;";

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isDriveAbsolute(const char* p, int64_t length) {
  return length >= 3 && isAsciiLetter(p[0]) && p[1] == ':' && isPathSeparator(p[2]);
}

// \\server\share...: two backslashes, a server name, and a further backslash after it.
template <class Char>
bool isUncPath(const Char* p, int64_t length) {
  if (length < 4 || p[0] != '\\' || p[1] != '\\' || p[2] == '\\') return false;
  for (int64_t i = 3; i < length; ++i) {
    if (p[i] == '\\') return true;
  }
  return false;
}

// "scheme://...": a run of letters, a colon and two slashes.
bool isUrl(const char* p, int64_t length) {
  int64_t i = 0;
  while (i < length && std::isalpha(static_cast<unsigned char>(p[i]))) ++i;
  return i + 2 < length && p[i] == ':' && p[i + 1] == '/' && p[i + 2] == '/';
}

char separatorFor(const char* p, int64_t length) {
  if (isDriveAbsolute(p, length) || isUncPath(p, length)) return '\\';
  return isUrl(p, length) ? '/' : '\\';
}

bool endsWith(const char16_t* p, int64_t length, const char16_t* suffix) {
  int64_t n = static_cast<int64_t>(std::char_traits<char16_t>::length(suffix));
  return length >= n && std::char_traits<char16_t>::compare(p + length - n, suffix, n) == 0;
}

// Names the classic form would change by dropping a trailing dot or blank.
bool needsLongFormForItsEnd(const char16_t* p, int64_t length) {
  if (length == 0 || (p[length - 1] != '.' && p[length - 1] != ' ')) return false;
  // A final . or .. component is a directory reference, not a name ending in a dot, and must not
  // force the long form.
  if (endsWith(p, length, u"\\..") || endsWith(p, length, u"\\.")) return false;
  return !(length == 1 && p[0] == '.') && !(length == 2 && p[0] == '.' && p[1] == '.');
}

// Removes one of every two adjacent backslashes from index 2 on; the first two characters (a UNC
// or long-form prefix) are never touched.
void collapseDoubledBackslashes(DUiString& path) {
  char16_t* p = path.data();
  int64_t length = path.length();
  int64_t kept = 0;
  for (int64_t i = 0; i < length; ++i) {
    // Compares with the last character kept, not the last one read, so a longer run also shrinks
    // to one backslash. Writing in place works because kept never passes i.
    if (p[i] == '\\' && kept >= 3 && p[kept - 1] == '\\') continue;
    p[kept++] = p[i];
  }
  path.setLength(kept);
}

}  // namespace

void DFilename::join(const char* component) {
  const char* path = str();
  int64_t pathLength = length();
  // component must not be null, as its first character is read here. When both sides bring a
  // separator, both stay.
  bool needsSeparator =
      !isPathSeparator(component[0]) && pathLength > 0 && !isPathSeparator(path[pathLength - 1]);
  if (needsSeparator) appendChar(separatorFor(path, pathLength));
  append(component);
}

const char* lastSeparator(const char* path) {
  const char* separator = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (isPathSeparator(*p)) separator = p;
  }
  return separator;
}

int64_t DFilename::findExtension() const {
  const char* p = str();
  int64_t last = length() - 1;
  for (int64_t i = last; i >= 0 && i > last - kExtensionWindow; --i) {
    // strchr also matches the terminating zero, so a zero byte inside the name ends the search as
    // well. In "dir.d\file" the backslash stops it before the dot of the directory is reached.
    if (std::strchr(kExtensionStops, p[i]) != nullptr) return -1;
    if (p[i] == '.') return i;
  }
  return -1;
}

void DFilename::setExtension(const char* extension) {
  if (length() == 0) return;
  if (extension == nullptr) extension = "";
  // "txt" and ".txt" give the same result; null or an empty text just removes the extension, so
  // "log.txt" becomes "log".
  if (extension[0] == '.') ++extension;
  int64_t dot = findExtension();
  if (dot >= 0) setLength(dot);
  if (extension[0] != 0) {
    appendChar('.');
    append(extension);
  }
}

namespace {

// The long path form takes a path as it is: '/', a relative path and ".." mean nothing there. The
// system makes the path absolute and normalised first (Windows; POSIX names stay as given).
void makeAbsolute(DUiString& path) {
  const bool longForm =
      path.length() >= 4 && std::char_traits<char16_t>::compare(path.str(), u"\\\\?\\", 4) == 0;
  if (path.length() == 0 || longForm) return;
  DUiString full;
  size_t units = platform::fullPathName(path.str(), full.data(), static_cast<size_t>(full.maxLength()) + 1);
  if (units > static_cast<size_t>(full.maxLength())) {
    full.grow(static_cast<int64_t>(units), 0);
    units = platform::fullPathName(path.str(), full.data(), static_cast<size_t>(full.maxLength()) + 1);
  }
  if (units == 0 || units > static_cast<size_t>(full.maxLength())) return;  // kept as given
  full.setLength(static_cast<int64_t>(units));
  // The system drops the dots and blanks that end a name, which the long form keeps ("." and ".."
  // are references, not names).
  const char16_t* p = path.str();
  int64_t end = path.length();
  int64_t start = end;
  while (start > 0 && (p[start - 1] == u'.' || p[start - 1] == u' ')) --start;
  int64_t nameStart = start;
  while (nameStart > 0 && p[nameStart - 1] != u'\\' && p[nameStart - 1] != u'/') --nameStart;
  bool onlyDots = true;
  for (int64_t i = nameStart; i < end; ++i) onlyDots = onlyDots && p[i] == u'.';
  const int64_t fullLength = full.length();
  if (start < end && !onlyDots && (fullLength == 0 || full.str()[fullLength - 1] != p[end - 1])) {
    full.append(std::u16string(p + start, p + end).c_str());
  }
  path = full;
}

}  // namespace

void makeSystemName(const char* name, DUiString& target) {
  target.assignUtf8(name);
  makeAbsolute(target);
  toLongPathForm(target);
}

template <>
const char* systemFileNameAs<char>(const char* utf8Name, std::optional<DUiString>&) {
  return utf8Name != nullptr ? utf8Name : "";
}

template <>
const char16_t* systemFileNameAs<char16_t>(const char* utf8Name, std::optional<DUiString>& wide) {
  // emplace discards what the optional held, so a pointer from an earlier call with the same
  // optional becomes invalid.
  makeSystemName(utf8Name, wide.emplace());
  return wide->str() != nullptr ? wide->str() : u"";
}

void toLongPathForm(DUiString& path) {
  // Done before the length is measured and the prefix added, because Windows takes a prefixed name
  // literally and no longer merges doubled separators.
  collapseDoubledBackslashes(path);
  int64_t length = path.length();
  if (length > 3 && path.str()[length - 1] == '\\') path.setLength(--length);

  const char16_t* p = path.str();
  if (length < kClassicPathLimit && !needsLongFormForItsEnd(p, length)) return;
  // Must stay ahead of the UNC test, which would accept this prefix and rewrite a finished name.
  if (length >= 4 && std::char_traits<char16_t>::compare(p, u"\\\\?\\", 4) == 0) return;
  if (isUncPath(p, length)) {
    char16_t* text = path.data();
    // \\server\share first becomes server\share, then \\?\UNC\server\share. The ranges overlap,
    // hence move and not copy.
    std::char_traits<char16_t>::move(text, text + 2, static_cast<size_t>(length - 2));
    path.setLength(length - 2);
    path.prepend(u"\\\\?\\UNC\\");
  } else {
    path.prepend(u"\\\\?\\");
  }
}
