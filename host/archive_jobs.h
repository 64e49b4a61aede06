// Jobs the host's commands share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_module.h"

// ARGUMENTS with "-o FILE" taken out; false when -o has no file or appears twice.
bool splitOutputOption(const std::vector<std::string>& args, std::vector<std::string>& positional,
                       std::optional<std::string>& output);

// Opens ARCHIVE as a container after checking that it is a file; null with a message on stderr.
std::unique_ptr<HostContainer> openArchiveOrReport(HostModule& module, const std::string& archive,
                                                   uint32_t fieldFlags);

// Extracts the item that `record` names to `output`, or to standard output without one. On
// failure a message naming `what` goes to stderr and a partly written output file is removed.
int extractItemToOutput(HostContainer& container, ItemInfoEx& record,
                        const std::optional<std::string>& output, const std::string& what);
