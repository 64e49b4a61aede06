// The names of the volumes of a multi-volume set, for every naming scheme the UnRAR library follows
// from one volume to the next:
//   - "name.partN.rar", N of any digit count, numbered from 1 ("name.part9.rar" is followed by
//     "name.part10.rar");
//   - "name.NNN.rar": the digit group right before ".rar" after a dot, numbered from its own value
//     ("name.000.rar", "name.001.rar", ...);
//   - "name.rar", then "name.r00" .. "name.r99", "name.s00" .. and on up to "name.z99"; the letter's
//     case follows the first volume's extension.
// Names are paths in UTF-8 (or any ASCII-compatible form); only the last component is looked at and
// the folder is kept. Letters of the scheme match in either case.
//
// The rule for runs: the present volumes of a set form runs of consecutive volumes. A volume whose
// previous volume lies beside it belongs to that volume's run and yields nothing of its own; any other
// volume starts a run and walks it, up to the first volume that is missing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether a file of that name exists (the caller's file system, so that this rule stays pure).
using VolumeExists = std::function<bool(const std::string& path)>;

// The number a name gives its volume within its set: N for "name.partN.rar" and "name.NNN.rar";
// 0 for "name.rar", 1 for "name.r00", 100 for "name.r99", 101 for "name.s00". nullopt when the name
// follows no scheme (a name that only ends in ".rar" is the first volume of the "rNN" scheme).
std::optional<uint64_t> volumeNumber(std::string_view path);

// The name of the volume before `path`, with the same digit count. nullopt for a first volume or a
// name that follows no scheme.
std::optional<std::string> previousVolumeName(std::string_view path);

// Every name the volume before `path` may have: the same digit count first and, where the number
// gained a digit ("part10" after "part9"), the shorter form too. Empty where previousVolumeName is.
std::vector<std::string> previousVolumeNames(std::string_view path);

// The name of the volume after `path`, as the library forms it. nullopt for a name that follows no
// scheme and after the last name a scheme has ("name.z99", a number of 19 digits).
std::optional<std::string> nextVolumeName(std::string_view path);

// True when a volume before `path` lies beside it: then `path` yields nothing of its own.
bool previousVolumePresent(std::string_view path, const VolumeExists& exists);

// The run that `path` walks: `path` and the present volumes that follow it without a gap. Empty when
// `path` belongs to the run of a volume before it.
std::vector<std::string> volumeRunFrom(std::string_view path, const VolumeExists& exists);
