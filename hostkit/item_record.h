// Item records as a host prepares and reads them.
#pragma once

#include <memory>
#include <string>

#include "qvx_parser.h"

namespace hostkit {

// A fresh record that is its own extension (qvxInitItemInfoEx): paths of any length come back.
std::unique_ptr<ItemInfoEx> makeItemRecord();
// The path of an item as the module delivered it (qvxItemPath).
std::string itemPath(const ItemInfoEx& record);

}  // namespace hostkit
