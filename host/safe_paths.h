// Item paths made safe to write under a folder of the host's choosing.
#pragma once

#include <filesystem>
#include <string>

// An item path as a relative path of plain components, or why it is refused.
struct SafePath {
  std::filesystem::path relative;  // empty when refused
  std::string refusal;             // empty when usable
};

// '/' and '\' both separate, "." and empty components are dropped. Refused: a path that could leave
// the folder (a ".." component, an absolute path, a drive "C:") or names no file at all; on Windows
// also a component the file system cannot hold as a name (it would open a device or a stream, or
// be stored under another name).
SafePath safeRelativePath(const std::string& itemPath);

// True when `path`, once its existing parts are resolved (symbolic links included), still lies
// inside `root`.
bool staysInside(const std::filesystem::path& root, const std::filesystem::path& path);
