// A container made and initialised on an archive as the engine does it, for the unit tests that drive
// the container directly (its index bound set through the test seam), and fresh item records for it.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "container/item_index.h"
#include "container/rar_container.h"
#include "qvx_parser.h"

namespace testsupport {

// A zeroed record of the current size; with the extension set up, it is its own extension.
inline std::unique_ptr<ItemInfoEx> freshRecord(bool withExtension = true) {
  auto record = std::make_unique<ItemInfoEx>();
  std::memset(record.get(), 0, sizeof *record);
  record->info.structSize = QVX_ITEMINFO_SIZE;
  if (withExtension) {
    record->info.flags = QVX_ITEM_FLAG_HAS_EXT;
    record->info.extTag = QVX_ITEMINFO_EXT_TAG;
    record->info.ext = record.get();
  }
  return record;
}

// One container on the archive, its index bounded by `indexLimit` (0: every answer read from the
// archive), opened with the container parameters' `fieldFlags`.
struct OpenedContainer {
  OpenedContainer(const std::filesystem::path& archive, size_t indexLimit, uint32_t fieldFlags = 0)
      : path(archive.string()) {
    input.structSize = QVX_INPUT_KEPT_SIZE;
    input.name = path.c_str();
    container = std::make_unique<RarContainer>(&input);
    if (indexLimit != ItemIndex::kDefaultByteLimit) container->setIndexLimitForTesting(indexLimit);
    ContainerParams params{};
    params.fieldFlags = fieldFlags;
    container->setParams(&params);
    valid = container->initialize();
  }
  std::string path;
  InputDescriptor input{};
  std::unique_ptr<RarContainer> container;
  bool valid = false;
};

}  // namespace testsupport
