/*
 * Derives volume names from a file name and asks the disk only whether such files exist; contents
 * are not read. The ".partN.rar" form is tried first, since such a name also ends in ".rar" and
 * would otherwise pass for the start of an old-style set. firstVolumeNameOf goes back to the start
 * of a set, volumesFrom goes forward from the given file.
 */
#include "volume_names.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace fs = std::filesystem;

namespace {

// The suffix must be given in lower case, because only the text is lowered.
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Pads but never cuts: 7 with two digits gives "07", 100 gives "100".
std::string numbered(unsigned long number, size_t digits) {
  std::string text = std::to_string(number);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// "name.partN.rar" split into "name.part", the digits and ".rar".
struct PartName {
  std::string stem, digits, extension;
};

// For "set.part03.rar" the head is "set.part03" and digitsAt is 8, which gives "set.part", "03"
// and ".rar".
std::optional<PartName> partNameOf(const std::string& name) {
  if (!endsWithIgnoringCase(name, ".rar")) return std::nullopt;
  const std::string head = name.substr(0, name.size() - 4);
  // A head of digits alone gives npos + 1, which wraps to 0; the stem is then empty and fails the
  // ".part" test.
  const size_t digitsAt = head.find_last_not_of("0123456789") + 1;
  const std::string stem = head.substr(0, digitsAt);
  // Nine digits at most keep std::stoul within range even where unsigned long has 32 bits.
  if (digitsAt == head.size() || head.size() - digitsAt > 9 || !endsWithIgnoringCase(stem, ".part")) {
    return std::nullopt;
  }
  return PartName{stem, head.substr(digitsAt), name.substr(name.size() - 4)};
}

// "name.rNN": the two digits after ".r".
bool isOldStyleLaterVolume(const std::string& name) {
  // Four characters for the extension and at least one before it.
  if (name.size() < 5) return false;
  const std::string extension = name.substr(name.size() - 4);
  return (extension[1] == 'r' || extension[1] == 'R') && extension[0] == '.' &&
         allDigits(extension.substr(2));
}

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<fs::path> firstVolumeNameOf(const fs::path& path) {
  const std::string name = path.filename().string();
  if (const auto part = partNameOf(name)) {
    if (std::stoul(part->digits) == 1) return std::nullopt;
    // Keeps the digit count and the letter case: "set.part03.RAR" leads to "set.part01.RAR".
    return path.parent_path() / (part->stem + numbered(1, part->digits.size()) + part->extension);
  }
  if (isOldStyleLaterVolume(name)) {
    const bool upper = name[name.size() - 3] == 'R';
    return path.parent_path() / (name.substr(0, name.size() - 4) + (upper ? ".RAR" : ".rar"));
  }
  return std::nullopt;
}

bool isLaterVolumeWithFirstBeside(const fs::path& path) {
  const std::optional<fs::path> first = firstVolumeNameOf(path);
  return first && isRegularFile(*first);
}

std::vector<fs::path> volumesFrom(const fs::path& path) {
  std::vector<fs::path> volumes{path};
  const std::string name = path.filename().string();
  if (const auto part = partNameOf(name)) {
    // Starts after the number of the given file and stops at the first gap: with parts 1, 2 and 4
    // present, part 1 yields two volumes.
    for (unsigned long n = std::stoul(part->digits) + 1;; ++n) {
      const fs::path next =
          path.parent_path() / (part->stem + numbered(n, part->digits.size()) + part->extension);
      if (!isRegularFile(next)) break;
      volumes.push_back(next);
    }
  } else if (endsWithIgnoringCase(name, ".rar")) {
    const std::string stem = name.substr(0, name.size() - 4);
    // The later volumes follow the case of the R in the first: "a.RAR" is continued by "a.R00".
    const char r = name[name.size() - 3] == 'R' ? 'R' : 'r';
    for (unsigned n = 0; n < 100; ++n) {
      const fs::path next = path.parent_path() / (stem + "." + r + numbered(n, 2));
      if (!isRegularFile(next)) break;
      volumes.push_back(next);
    }
  }
  return volumes;
}
