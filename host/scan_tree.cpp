#include "scan_tree.h"

#include <algorithm>

#include "volume_names.h"

namespace fs = std::filesystem;

namespace {

void consider(const fs::path& file, const SignaturePattern& signature, ScanTree& tree) {
  ++tree.filesSeen;
  const Probe probe = probeArchive(file.string(), signature);
  if (probe.verdict == ProbeVerdict::kNotArchive || probe.verdict == ProbeVerdict::kMissing ||
      probe.verdict == ProbeVerdict::kDirectory) {
    return;
  }
  if (probe.verdict != ProbeVerdict::kUnreadable && isLaterVolumeWithFirstBeside(file)) {
    ++tree.laterVolumes;
    return;
  }
  tree.archives.push_back({file, probe.verdict, probe.reason});
}

std::vector<fs::path> filesUnder(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code statusError;
    if (it->is_regular_file(statusError) && !it->is_symlink(statusError)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

ScanTree findArchives(const std::vector<std::string>& paths, const SignaturePattern& signature) {
  ScanTree tree;
  for (const std::string& given : paths) {
    std::error_code error;
    const auto status = fs::status(given, error);
    if (!fs::exists(status)) {
      tree.missing.push_back(given);
    } else if (fs::is_directory(status)) {
      for (const fs::path& file : filesUnder(given)) consider(file, signature, tree);
    } else {
      consider(given, signature, tree);
    }
  }
  return tree;
}
