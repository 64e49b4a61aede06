// The naming schemes of multi-volume sets, "name.partN.rar" (N with the set's digit count, from 1)
// and "name.rar", "name.r00", "name.r01" ..., as far as the host needs them: a set is one archive,
// reached through its first volume.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// The first volume of the set that `path` names as a later volume, when the name says so.
std::optional<std::filesystem::path> firstVolumeNameOf(const std::filesystem::path& path);

// A later volume whose first volume lies beside it: scanned as part of that set, not alone.
bool isLaterVolumeWithFirstBeside(const std::filesystem::path& path);

// `path` and the later volumes beside it that continue its set, in order (just `path` when
// its name starts no set or no later volume exists).
std::vector<std::filesystem::path> volumesFrom(const std::filesystem::path& path);
