/*
 * Judges a file by its status and its first 64 bytes. A SignaturePattern is parsed once from text
 * into byte strings, and probeArchive then tests in a fixed order: existence, kind, readability,
 * signature, encrypted headers. The first test that settles the matter gives the verdict, so a
 * later test may rely on the earlier ones. The encryption test reads the RAR layouts itself and
 * does not use the pattern. probeMessage puts the verdict into words.
 */
#include "archive_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// -1 for any other character, the terminating zero included; the pattern parser relies on that to
// stop at the end of its text.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr uint8_t kRar4Signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t kRar5Signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr uint8_t kRar4MainHeaderType = 0x73;
constexpr uint16_t kRar4HeadersEncrypted = 0x0080;
constexpr uint64_t kRar5EncryptionHeaderType = 4;

bool startsWith(const uint8_t* bytes, size_t count, const uint8_t* prefix, size_t prefixSize) {
  return count >= prefixSize && std::memcmp(bytes, prefix, prefixSize) == 0;
}

// A RAR5 variable-length integer at `p`; false when it runs past `end`.
bool readVint(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
  value = 0;
  // Seven bits a byte, lowest group first, the top bit meaning that more follow: 0x85 0x02 gives 5
  // + (2 << 7) = 261. The shift limit ends the loop after ten bytes, so endless continuation bits
  // fail too.
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const uint8_t byte = *p++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// RAR 1.5-4.x: the main header's flags; RAR5: an encryption header comes first.
bool headersEncrypted(const uint8_t* bytes, size_t count) {
  if (startsWith(bytes, count, kRar5Signature, sizeof kRar5Signature)) {
    const uint8_t* p = bytes + sizeof kRar5Signature + 4;  // after the header's CRC
    const uint8_t* end = bytes + count;
    uint64_t size = 0, type = 0;
    // The header's size comes before its type and is read only to step over it. Data that ends
    // early counts as not encrypted.
    return p < end && readVint(p, end, size) && readVint(p, end, type) && type == kRar5EncryptionHeaderType;
  }
  if (startsWith(bytes, count, kRar4Signature, sizeof kRar4Signature)) {
    const size_t at = sizeof kRar4Signature;  // CRC (2), type (1), flags (2)
    if (count < at + 5 || bytes[at + 2] != kRar4MainHeaderType) return false;
    // Little-endian: the bytes 0x80 0x00 give 0x0080, the encrypted-headers bit.
    const uint16_t flags = static_cast<uint16_t>(bytes[at + 3] | bytes[at + 4] << 8);
    return (flags & kRar4HeadersEncrypted) != 0;
  }
  return false;
}

}  // namespace

SignaturePattern::SignaturePattern(const char* pattern) : alternatives_(1) {
  for (const char* p = pattern != nullptr ? pattern : ""; *p != '\0'; ++p) {
    if (*p == '|') {
      alternatives_.emplace_back();
    } else if (*p == '%' && hexDigit(p[1]) >= 0 && hexDigit(p[2]) >= 0) {
      // "%1A" becomes the single byte 0x1A. A '%' without two hex digits after it falls to the
      // last branch and stands for itself; the checks run left to right, so nothing past the
      // terminating zero is read.
      alternatives_.back().push_back(static_cast<uint8_t>(hexDigit(p[1]) * 16 + hexDigit(p[2])));
      p += 2;
    } else {
      alternatives_.back().push_back(static_cast<uint8_t>(*p));
    }
  }
  // An empty alternative, as in "a||b", would match every file. A null or empty pattern is left
  // with no alternatives and matches none.
  std::erase_if(alternatives_, [](const std::vector<uint8_t>& a) { return a.empty(); });
}

bool SignaturePattern::matches(const uint8_t* bytes, size_t count) const {
  return std::any_of(alternatives_.begin(), alternatives_.end(), [&](const std::vector<uint8_t>& a) {
    return startsWith(bytes, count, a.data(), a.size());
  });
}

Probe probeArchive(const std::string& path, const SignaturePattern& signature) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return {ProbeVerdict::kMissing, {}};
  // Asked before opening, because on Linux fopen can succeed on a directory and only the read then
  // fails.
  if (std::filesystem::is_directory(status)) return {ProbeVerdict::kDirectory, {}};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {ProbeVerdict::kUnreadable, std::strerror(errno)};
  uint8_t head[64];
  const size_t count = std::fread(head, 1, sizeof head, file.get());
  // A short count alone is no error: a file under 64 bytes is judged by what it has, and an empty
  // one fails the signature test.
  if (std::ferror(file.get())) return {ProbeVerdict::kUnreadable, std::strerror(errno)};
  if (!signature.matches(head, count)) return {ProbeVerdict::kNotArchive, {}};
  if (headersEncrypted(head, count)) return {ProbeVerdict::kHeadersEncrypted, {}};
  return {ProbeVerdict::kArchive, {}};
}

std::string probeMessage(const Probe& probe) {
  switch (probe.verdict) {
    case ProbeVerdict::kMissing:
      return "no such file";
    case ProbeVerdict::kDirectory:
      return "is a directory, not an archive";
    case ProbeVerdict::kUnreadable:
      return "cannot be read: " + probe.reason;
    case ProbeVerdict::kNotArchive:
      return "not a RAR archive";
    case ProbeVerdict::kHeadersEncrypted:
      return "the archive's headers are encrypted (no password is supplied)";
    case ProbeVerdict::kArchive:
      break;
  }
  return "is a RAR archive";
}
