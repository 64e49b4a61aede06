// FNV-1a, 64 bits: the hash by which hosts and tests tell that bytes arrived unchanged (a check of
// content, not a defence against anyone choosing the bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint64_t kFnv1aOffsetBasis = 14695981039346656037ull;
inline constexpr uint64_t kFnv1aPrime = 1099511628211ull;

constexpr uint64_t fnv1aByte(uint64_t hash, unsigned char byte) { return (hash ^ byte) * kFnv1aPrime; }

// The hash continued over `size` bytes at `data` (which may be null when `size` is 0).
inline uint64_t fnv1a(const void* data, size_t size, uint64_t hash = kFnv1aOffsetBasis) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) hash = fnv1aByte(hash, bytes[i]);
  return hash;
}

constexpr uint64_t fnv1a(std::string_view text, uint64_t hash = kFnv1aOffsetBasis) {
  for (const char c : text) hash = fnv1aByte(hash, static_cast<unsigned char>(c));
  return hash;
}
