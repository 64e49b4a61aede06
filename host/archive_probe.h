// What the host can tell about a file before and after the module: whether it is readable, whether
// it begins with the module's published signature, and whether its headers are encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The descriptor's signature pattern: alternatives separated by '|'; "%hh" is one byte, every
// other character stands for itself. A file is recognised when it begins with an alternative.
class SignaturePattern {
 public:
  explicit SignaturePattern(const char* pattern);
  const std::vector<std::vector<uint8_t>>& alternatives() const { return alternatives_; }
  bool matches(const uint8_t* bytes, size_t count) const;

 private:
  std::vector<std::vector<uint8_t>> alternatives_;
};

enum class ProbeVerdict {
  kMissing,           // no such file
  kDirectory,         // a folder, not a file
  kUnreadable,        // cannot be opened or read; reason holds the system's message
  kNotArchive,        // does not begin with the signature
  kHeadersEncrypted,  // a RAR archive whose headers need a password
  kArchive,           // begins with the signature
};

struct Probe {
  ProbeVerdict verdict;
  std::string reason;  // for kUnreadable
};

Probe probeArchive(const std::string& path, const SignaturePattern& signature);

// The message for a verdict other than kArchive, without the path.
std::string probeMessage(const Probe& probe);
