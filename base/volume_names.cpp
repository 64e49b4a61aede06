#include "base/volume_names.h"

namespace {

constexpr size_t kMaxDigits = 18;  // any such number fits, and so does the next one
constexpr uint64_t kLettersPerScheme = 'z' - 'r' + 1;
constexpr uint64_t kLastLetterNumber = kLettersPerScheme * 100;  // "name.z99"

bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (lower(text[text.size() - tail.size() + i]) != tail[i]) return false;
  }
  return true;
}

std::string padded(uint64_t number, size_t width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// A name split around its volume number: `head` + number + `tail`.
struct VolumeName {
  enum class Scheme { kDigits, kLetters };
  Scheme scheme;
  std::string_view head;  // the folder and the name up to the number
  uint64_t number;        // as volumeNumber() tells it
  size_t width;           // the digit count as written (digit scheme)
  bool partName;          // "name.partN.rar": numbered from 1
  bool upper;             // letter scheme: the extension's letter is upper case
  std::string_view tail;  // digit scheme: ".rar" as written
};

size_t nameStart(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// "name.partN.rar" and "name.NNN.rar".
std::optional<VolumeName> digitName(std::string_view path, size_t start) {
  if (!endsWithNoCase(path, ".rar")) return std::nullopt;
  const size_t end = path.size() - 4;
  size_t first = end;
  while (first > start && isDigit(path[first - 1])) --first;
  const size_t width = end - first;
  if (width == 0 || width > kMaxDigits) return std::nullopt;
  const std::string_view stem = path.substr(start, first - start);
  const bool partName = endsWithNoCase(stem, ".part");
  if (!partName && !endsWithNoCase(stem, ".")) return std::nullopt;
  uint64_t number = 0;
  for (size_t i = first; i < end; ++i) number = number * 10 + static_cast<uint64_t>(path[i] - '0');
  return VolumeName{
      VolumeName::Scheme::kDigits, path.substr(0, first), number, width, partName, false, path.substr(end)};
}

// "name.rar" and "name.r00" .. "name.z99".
std::optional<VolumeName> letterName(std::string_view path, size_t start) {
  if (path.size() - start < 5 || path[path.size() - 4] != '.') return std::nullopt;
  const std::string_view extension = path.substr(path.size() - 3);
  const std::string_view head = path.substr(0, path.size() - 4);
  const bool upper = extension[0] >= 'A' && extension[0] <= 'Z';
  if (endsWithNoCase(extension, "rar")) {
    return VolumeName{VolumeName::Scheme::kLetters, head, 0, 0, false, upper, {}};
  }
  const char letter = lower(extension[0]);
  if (letter < 'r' || letter > 'z' || !isDigit(extension[1]) || !isDigit(extension[2])) return std::nullopt;
  const uint64_t number = static_cast<uint64_t>(letter - 'r') * 100 +
                          static_cast<uint64_t>((extension[1] - '0') * 10 + (extension[2] - '0')) + 1;
  return VolumeName{VolumeName::Scheme::kLetters, head, number, 0, false, upper, {}};
}

std::optional<VolumeName> parse(std::string_view path) {
  const size_t start = nameStart(path);
  if (auto digits = digitName(path, start)) return digits;
  return letterName(path, start);
}

uint64_t firstNumber(const VolumeName& name) { return name.partName ? 1 : 0; }

std::string withDigits(const VolumeName& name, uint64_t number, size_t width) {
  std::string path(name.head);
  path += padded(number, width);
  path += name.tail;
  return path;
}

std::string withLetters(const VolumeName& name, uint64_t number) {
  std::string path(name.head);
  if (number == 0) return path + (name.upper ? ".RAR" : ".rar");
  const char letter = static_cast<char>((name.upper ? 'R' : 'r') + (number - 1) / 100);
  path += '.';
  path += letter;
  path += padded((number - 1) % 100, 2);
  return path;
}

}  // namespace

std::optional<uint64_t> volumeNumber(std::string_view path) {
  const auto name = parse(path);
  if (!name) return std::nullopt;
  return name->number;
}

std::optional<std::string> previousVolumeName(std::string_view path) {
  const auto name = parse(path);
  if (!name || name->number <= firstNumber(*name)) return std::nullopt;
  if (name->scheme == VolumeName::Scheme::kLetters) return withLetters(*name, name->number - 1);
  return withDigits(*name, name->number - 1, name->width);
}

std::vector<std::string> previousVolumeNames(std::string_view path) {
  std::vector<std::string> names;
  const auto previous = previousVolumeName(path);
  if (!previous) return names;
  names.push_back(*previous);
  const auto name = parse(path);
  // The library widens a number that runs out of digits: "part9" is followed by "part10".
  if (name->scheme == VolumeName::Scheme::kDigits && name->width > 1 &&
      std::to_string(name->number).size() == name->width &&
      std::to_string(name->number - 1).size() < name->width) {
    names.push_back(withDigits(*name, name->number - 1, name->width - 1));
  }
  return names;
}

std::optional<std::string> nextVolumeName(std::string_view path) {
  const auto name = parse(path);
  if (!name) return std::nullopt;
  if (name->scheme == VolumeName::Scheme::kLetters) {
    if (name->number >= kLastLetterNumber) return std::nullopt;
    return withLetters(*name, name->number + 1);
  }
  const uint64_t next = name->number + 1;
  if (std::to_string(next).size() > kMaxDigits) return std::nullopt;
  return withDigits(*name, next, name->width);
}

bool previousVolumePresent(std::string_view path, const VolumeExists& exists) {
  for (const std::string& previous : previousVolumeNames(path)) {
    if (exists(previous)) return true;
  }
  return false;
}

std::vector<std::string> volumeRunFrom(std::string_view path, const VolumeExists& exists) {
  std::vector<std::string> run;
  if (previousVolumePresent(path, exists)) return run;
  run.emplace_back(path);
  for (auto next = nextVolumeName(path); next && exists(*next); next = nextVolumeName(*next)) {
    run.push_back(*next);
  }
  return run;
}
