// Item paths as the module reports them: with the separator the library gives on the platform
// ('\' on Windows, '/' elsewhere), as the engine on that platform expects.
#pragma once

#include <algorithm>
#include <string>

namespace testsupport {

#ifdef _WIN32
constexpr char kItemSeparator = '\\';
#else
constexpr char kItemSeparator = '/';
#endif

// A path written with '/' in the platform's form.
inline std::string itemPathOf(std::string path) {
  std::replace(path.begin(), path.end(), '/', kItemSeparator);
  return path;
}

// A reported path with '/' between its parts, whatever the platform.
inline std::string genericItemPath(std::string path) {
  std::replace(path.begin(), path.end(), kItemSeparator, '/');
  return path;
}

}  // namespace testsupport
