/*
 * Applies the volume-naming rules to files on disk, passing paths as UTF-8 and a file test as
 * callback.
 */
#include "volume_files.h"

#include <string>

#include "base/volume_names.h"

namespace fs = std::filesystem;

namespace {

bool isRegularFile(const std::string& path) {
  // A failed status query counts as absent instead of throwing.
  std::error_code error;
  return fs::is_regular_file(fs::u8path(path), error);
}

std::string utf8Of(const fs::path& path) {
  // The text is char8_t, hence the copy into chars.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

bool belongsToEarlierRun(const fs::path& path) { return previousVolumePresent(utf8Of(path), isRegularFile); }

std::vector<fs::path> volumeRunOf(const fs::path& path) {
  std::vector<fs::path> run;
  for (const std::string& volume : volumeRunFrom(utf8Of(path), isRegularFile))
    run.push_back(fs::u8path(volume));
  return run;
}
