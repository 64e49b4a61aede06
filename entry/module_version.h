// The module's own version: the component list's numbers and the descriptor's version text.
#pragma once

#include <cstdint>

#define RARPARSER_VERSION_MAJOR 7
#define RARPARSER_VERSION_MINOR 2402
#define RARPARSER_VERSION_REVISION 0
#define RARPARSER_VERSION_BUILD 8818

#define RARPARSER_TEXT_OF(x) #x
#define RARPARSER_TEXT(x) RARPARSER_TEXT_OF(x)
// "7.2402 Build 8818": the head of the descriptor's version text.
#define RARPARSER_VERSION_TEXT            \
  RARPARSER_TEXT(RARPARSER_VERSION_MAJOR) \
  "." RARPARSER_TEXT(RARPARSER_VERSION_MINOR) " Build " RARPARSER_TEXT(RARPARSER_VERSION_BUILD)

inline constexpr uint32_t kModuleMajor = RARPARSER_VERSION_MAJOR;
inline constexpr uint32_t kModuleMinor = RARPARSER_VERSION_MINOR;
inline constexpr uint32_t kModuleRevision = RARPARSER_VERSION_REVISION;
inline constexpr uint32_t kModuleBuild = RARPARSER_VERSION_BUILD;
