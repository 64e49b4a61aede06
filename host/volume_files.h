// The volume-naming rule that the module follows (base/volume_names.h), on this machine's files.
#pragma once

#include <filesystem>
#include <vector>

// A volume whose previous volume lies beside it: its items are walked from the run's first volume.
bool belongsToEarlierRun(const std::filesystem::path& path);

// The run of volumes that `path` walks: `path` and the present volumes after it without a gap;
// empty when `path` belongs to an earlier run.
std::vector<std::filesystem::path> volumeRunOf(const std::filesystem::path& path);
