// Item paths made safe to write under a folder of the host's choosing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The item path as a relative path of plain components ('/' and '\' both separate, "." and empty
// components dropped), or nothing when it could leave the folder: a ".." component, an absolute
// path, a drive ("C:") or a path that names no file at all.
std::optional<std::filesystem::path> safeRelativePath(const std::string& itemPath);

// True when `path`, once its existing parts are resolved (symbolic links included), still lies
// inside `root`.
bool staysInside(const std::filesystem::path& root, const std::filesystem::path& path);
