// The first half of rarhost scan: the files under the given paths that the engine would hand to
// the module, recognised by the module's signature as the engine does, not by their names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archive_probe.h"

struct ScanFinding {
  std::filesystem::path path;
  ProbeVerdict verdict;  // kArchive, kHeadersEncrypted or kUnreadable
  std::string reason;    // for kUnreadable
};

struct ScanTree {
  std::vector<ScanFinding> archives;  // in path order; unreadable files too, as failures
  int64_t filesSeen = 0;
  int64_t laterVolumes = 0;          // skipped: scanned through the first volume beside them
  std::vector<std::string> missing;  // given paths that do not exist
};

// Every regular file under each path (folders recursively, symbolic links not followed).
ScanTree findArchives(const std::vector<std::string>& paths, const SignaturePattern& signature);
