// File names on arbitrary text: join, setExtension, makeSystemName and toLongPathForm never write
// past their buffers (the sanitizers watch) and keep their results within the stated lengths.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/filename.h"

namespace {

// Aborting makes the fuzzer keep the input as a crash, and unlike assert it still works when
// NDEBUG is set.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// The input as three texts split at 0 bytes (missing ones empty).
std::string piece(const uint8_t* data, size_t size, int which) {
  // For "ab\0cd\0e" and which = 1, memchr finds the 0 at offset 2, start becomes 3 and the result
  // is "cd".
  size_t start = 0;
  for (int i = 0; i < which; ++i) {
    const void* zero = std::memchr(data + start, 0, size - start);
    if (zero == nullptr) return {};
    start = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) + 1;
  }
  // The input has no terminator of its own, so strnlen is held to the bytes left. A 0 as the last
  // byte puts start at size and gives an empty text; the third text ends at the next 0 and what
  // follows is ignored.
  return std::string(reinterpret_cast<const char*>(data + start),
                     strnlen(reinterpret_cast<const char*>(data + start), size - start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string base = piece(data, size, 0);
  const std::string component = piece(data, size, 1);
  const std::string extension = piece(data, size, 2);

  DFilename name;
  name.assign(base.c_str());
  name.join(component.c_str());
  check(static_cast<size_t>(name.length()) <= base.size() + component.size() + 1,
        "join adds one separator at most");
  check(std::strlen(name.str()) == static_cast<size_t>(name.length()), "join keeps the text terminated");
  const int64_t dot = name.findExtension();
  check(dot == -1 || (dot >= 0 && dot < name.length() && name.str()[dot] == '.'),
        "the extension starts at a dot");

  // Taken after join, so the bound below measures setExtension alone.
  const int64_t before = name.length();
  name.setExtension(extension.c_str());
  check(static_cast<size_t>(name.length()) <= static_cast<size_t>(before) + extension.size() + 1,
        "setExtension adds the extension and a dot at most");

  DUiString system;
  makeSystemName(name.str(), system);
  check(system.str()[system.length()] == 0, "the system name is terminated");
  check(system.length() <= name.length() + 8, "the long form adds its prefix at most");

  DUiString wide;
  wide.decodeUtf8(base.c_str());
  // toLongPathForm changes its argument in place, so the length must be saved first. This text
  // comes from base alone, not from the joined name.
  const int64_t wideBefore = wide.length();
  toLongPathForm(wide);
  check(wide.length() <= wideBefore + 8 && wide.str()[wide.length()] == 0, "toLongPathForm stays bounded");
  return 0;
}
