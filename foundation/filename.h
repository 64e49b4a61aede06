// File names as UTF-8 texts, and their preparation for the system.
//
// The backslash is the separator of the module's own paths; the slash is recognised wherever a path
// is inspected and written only into URL-like paths. Nothing here resolves relative names or
// converts separators.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/conversion.h"
#include "foundation/dstring.h"
#include "platform/platform.h"

// A DString holding a file name. Adds no fields.
class DFilename : public DString {
 public:
  DFilename() = default;
  DFilename(const DFilename& other) = default;
  DFilename& operator=(const DFilename& other) = default;
  ~DFilename() override = default;

  // Appends `component` (not null), with a separator between only when the component starts with
  // none, the path is not empty and does not end in one. The separator is '/' for a path that
  // starts with "scheme://", else '\'. Existing separators are never removed.
  void join(const char* component);

  // Index of the dot that starts the extension, or -1. Only the last 12 characters are looked at;
  // one of  \/?"'<>,:;  or a blank before the dot means there is no extension.
  int64_t findExtension() const;

  // Replaces the extension (with or without its leading dot; empty removes it, dot included).
  // An empty name stays empty.
  void setExtension(const char* extension);
};

// The separators of every path the module inspects: '\' and '/'.
constexpr bool isPathSeparator(char c) { return c == '\\' || c == '/'; }
// The last separator in `path` (not null), or null when there is none.
const char* lastSeparator(const char* path);

// `target` = the UTF-16 form of `name` (null: empty), then toLongPathForm. Used by a system layer
// with wide, Windows-style names; the POSIX file layer opens the UTF-8 bytes as given.
void makeSystemName(const char* name, DUiString& target);

// The name as the platform's file calls take it (platform::SystemChar): the UTF-8 bytes as given
// where names are bytes; makeSystemName's form, made in `wide`, where names are UTF-16.
template <class Char>
const Char* systemFileNameAs(const char* utf8Name, std::optional<DUiString>& wide);
template <>
const char* systemFileNameAs<char>(const char* utf8Name, std::optional<DUiString>& wide);
template <>
const char16_t* systemFileNameAs<char16_t>(const char* utf8Name, std::optional<DUiString>& wide);
inline const platform::SystemChar* systemFileName(const char* utf8Name, std::optional<DUiString>& wide) {
  return systemFileNameAs<platform::SystemChar>(utf8Name, wide);
}

// In place: collapses doubled backslashes from index 2 on, drops one trailing backslash of a path
// longer than 3, and puts "\\?\" (or "\\?\UNC\" for \\server\share...) in front of a path of 255 or
// more characters or one that ends in '.' or a blank (other than ".", "..", "...\." and "...\..").
void toLongPathForm(DUiString& path);
