/*
 * Checks a path in two stages. safeRelativePath works on text alone: it splits at both separators
 * and rebuilds the path from its plain components. staysInside then works on the disk, resolving
 * links in both paths before it compares them, and any error there counts as outside.
 */
#include "safe_paths.h"

#include <algorithm>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> componentsOf(const std::string& itemPath) {
  std::vector<std::string> components(1);
  for (char c : itemPath) {
    if (c == '/' || c == '\\') {
      components.emplace_back();
    } else {
      components.back() += c;
    }
  }
  return components;
}

bool isDrive(const std::string& component) { return component.size() >= 2 && component[1] == ':'; }

}  // namespace

std::optional<fs::path> safeRelativePath(const std::string& itemPath) {
  if (itemPath.empty() || itemPath[0] == '/' || itemPath[0] == '\\') return std::nullopt;
  const std::vector<std::string> components = componentsOf(itemPath);
  if (isDrive(components.front())) return std::nullopt;
  fs::path relative;
  for (const std::string& component : components) {
    if (component == "..") return std::nullopt;
    // Doubled separators and "." vanish here: "a//b/./c" becomes a/b/c.
    if (component.empty() || component == ".") continue;
    relative /= component;
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

bool staysInside(const fs::path& root, const fs::path& path) {
  std::error_code error;
  const fs::path realRoot = fs::weakly_canonical(root, error);
  if (error) return false;
  const fs::path realPath = fs::weakly_canonical(path, error);
  if (error) return false;
  // Whole components are compared, so /out does not contain /outer/x. The second condition below
  // makes a path equal to the root answer false.
  const auto [rootEnd, pathAt] =
      std::mismatch(realRoot.begin(), realRoot.end(), realPath.begin(), realPath.end());
  return rootEnd == realRoot.end() && pathAt != realPath.end();
}
