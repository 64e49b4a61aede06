/*
 * Prepares item records for the module and copies paths out of them, by length, so the text can
 * outlive the record.
 */
#include "hostkit/item_record.h"

namespace hostkit {

std::unique_ptr<ItemInfoEx> makeItemRecord() {
  auto record = std::make_unique<ItemInfoEx>();
  qvxInitItemInfoEx(record.get());
  return record;
}

std::string itemPath(const ItemInfoEx& record) {
  size_t length = 0;
  const char* path = qvxItemPath(&record, &length);
  return std::string(path, length);
}

}  // namespace hostkit
