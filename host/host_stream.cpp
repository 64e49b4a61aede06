#include "host_stream.h"

#include <cerrno>

namespace {

// The module calls only write; the rest answer as a write-only, unseekable stream does.
void streamRelease(void*) {}
int64_t streamUnknown(void*) { return -1; }
int32_t streamRead(void*, void*, int64_t) { return -1; }
int32_t streamSeek(void*, int64_t) { return -1; }
bool streamYes(void*) { return true; }
bool streamNo(void*) { return false; }

}  // namespace

const QvxStreamOps HostStream::kOps = {streamRelease,     streamUnknown, streamUnknown, streamRead,
                                       HostStream::write, streamSeek,    streamSeek,    streamYes,
                                       streamNo,          streamNo};

HostStream::HostStream(Sink sink) : object_{{&kOps, QVX_STREAM_MAGIC, 0}, this}, sink_(std::move(sink)) {}

int32_t HostStream::write(void* self, const void* data, int64_t count) {
  HostStream& stream = *static_cast<Object*>(self)->owner;
  if (count < 0 || count > INT32_MAX || (count > 0 && data == nullptr)) return -1;
  const size_t size = static_cast<size_t>(count);
  errno = 0;
  if (stream.sink_ && !stream.sink_(data, size)) {
    stream.failedErrno_ = errno != 0 ? errno : EIO;
    return -1;
  }
  stream.hash_ = fnv1a(data, size, stream.hash_);
  stream.bytes_ += count;
  return static_cast<int32_t>(count);
}
