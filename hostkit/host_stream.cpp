/*
 * Builds the C object the module sees and leads its callbacks back to the C++ stream.
 */
#include "hostkit/host_stream.h"

namespace hostkit {

// Entries are matched to the fields of QvxStreamOps by position, so their order must not change.
const QvxStreamOps HostStreamBase::kOps = {
    [](void*) {},
    [](void* self) -> int64_t { return from(self).length(); },
    [](void* self) -> int64_t { return from(self).length(); },
    [](void*, void*, int64_t) -> int32_t { return -1; },
    [](void* self, const void* data, int64_t count) -> int32_t { return from(self).write(data, count); },
    [](void*, int64_t) -> int32_t { return -1; },
    [](void*, int64_t) -> int32_t { return -1; },
    [](void*) { return true; },
    [](void*) { return false; },
    [](void*) { return false; },
};

HostStreamBase::HostStreamBase() : object_{} {
  object_.head.ops = &kOps;
  object_.head.magic = QVX_STREAM_MAGIC;
  // The callbacks reach the stream through this pointer, as head lies at the start of Object.
  object_.owner = this;
}

}  // namespace hostkit
