#include "safe_paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLeavesTheFolder = "the path would leave the extraction folder";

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

#ifdef _WIN32
std::string upperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// CON, NUL, COM1 and the like open the device in every folder and with any extension; Windows
// drops trailing blanks of the stem before it looks ("NUL .txt" is the device too).
bool isDeviceName(const std::string& component) {
  std::string_view stem(component);
  stem = stem.substr(0, stem.find('.'));
  stem = stem.substr(0, stem.find_last_not_of(' ') + 1);
  const std::string upper = upperAscii(stem);
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
  if (std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end()) return true;
  if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // 0 to 9 and the superscripts one, two and three (UTF-8).
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Why Windows cannot hold `component` as a file name, or nothing. A ':' would name an alternate
// data stream of another file; trailing dots and blanks are dropped on creation, giving another name.
std::string windowsNameProblem(const std::string& component) {
  for (char c : component) {
    if (static_cast<unsigned char>(c) < 0x20) return "its name holds a control character";
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return std::string("its name holds '") + c + "'";
  }
  if (component.back() == '.' || component.back() == ' ') return "its name ends in a dot or a blank";
  if (isDeviceName(component)) return "its name is a device's";
  return {};
}
#endif

SafePath refused(std::string reason) { return SafePath{{}, std::move(reason)}; }

}  // namespace

SafePath safeRelativePath(const std::string& itemPath) {
  if (itemPath.empty() || itemPath[0] == '/' || itemPath[0] == '\\') return refused(kLeavesTheFolder);
  const std::vector<std::string> components = componentsOf(itemPath);
  if (isDrive(components.front())) return refused(kLeavesTheFolder);
  fs::path relative;
  for (const std::string& component : components) {
    if (component == "..") return refused(kLeavesTheFolder);
    if (component.empty() || component == ".") continue;
#ifdef _WIN32
    if (std::string problem = windowsNameProblem(component); !problem.empty())
      return refused("Windows cannot hold it as a file: " + problem);
#endif
    relative /= fs::path(std::u8string(component.begin(), component.end()));  // UTF-8, not a code page
  }
  if (relative.empty()) return refused(kLeavesTheFolder);
  return SafePath{relative, {}};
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
