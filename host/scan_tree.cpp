#include "scan_tree.h"

#include <algorithm>
#include <set>

#include "volume_files.h"

namespace fs = std::filesystem;

namespace {

// A file named twice (a folder and a file in it, or a path given twice) is scanned once. A file found
// in a folder is taken when it has the module's signature, as the engine takes it; a file named on
// the command line goes to the module whatever its first bytes (a self-extracting archive, or a file
// the module then refuses, which counts as failed).
void consider(const fs::path& file, bool named, const SignaturePattern& signature, ScanTree& tree,
              std::set<fs::path>& seen) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(file, error);
  if (!seen.insert(error ? file : canonical).second) return;
  ++tree.filesSeen;
  Probe probe = probeArchive(file.string(), signature);
  if (probe.verdict == ProbeVerdict::kNotArchive && named) probe.verdict = ProbeVerdict::kArchive;
  if (probe.verdict == ProbeVerdict::kNotArchive || probe.verdict == ProbeVerdict::kMissing ||
      probe.verdict == ProbeVerdict::kDirectory) {
    return;
  }
  if (probe.verdict != ProbeVerdict::kUnreadable && belongsToEarlierRun(file)) {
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
    // Separate from the loop's error, so one file whose status fails is passed over without ending
    // the walk.
    std::error_code statusError;
    if (it->is_regular_file(statusError) && !it->is_symlink(statusError)) files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes it repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

ScanTree findArchives(const std::vector<std::string>& paths, const SignaturePattern& signature) {
  ScanTree tree;
  std::set<fs::path> seen;
  for (const std::string& given : paths) {
    std::error_code error;
    const auto status = fs::status(given, error);
    if (!fs::exists(status)) {
      tree.missing.push_back(given);
    } else if (fs::is_directory(status)) {
      for (const fs::path& file : filesUnder(given)) consider(file, false, signature, tree, seen);
    } else {
      consider(given, true, signature, tree, seen);
    }
  }
  return tree;
}
