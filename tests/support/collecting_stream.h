// A module-side stream for unit tests: keeps what it receives, or refuses it in one of the ways a host
// stream can.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "streams/stream.h"

namespace testsupport {

// A stream that keeps what it receives, or refuses it in one of the ways a host stream can.
class CollectingStream final : public DStreamBase {
 public:
  enum class Refusal { None, ReturnError, Throw };
  explicit CollectingStream(Refusal refusal = Refusal::None) : refusal_(refusal) {}

  int64_t getLength() override { return static_cast<int64_t>(data.size()); }
  int64_t getPosition() override { return static_cast<int64_t>(data.size()); }
  int32_t read(void*, int64_t) override { return -1; }
  int32_t write(const void* bytes, int64_t count) override {
    ++writes;
    if (refusal_ == Refusal::ReturnError) return -1;
    if (refusal_ == Refusal::Throw) throw std::bad_alloc();
    data.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return static_cast<int32_t>(count);
  }
  int32_t seek(int64_t) override { return -1; }
  int32_t setLength(int64_t) override { return -1; }
  bool canWrite() override { return true; }
  bool canRead() override { return false; }
  bool canSeek() override { return false; }

  std::string data;
  int writes = 0;

 private:
  Refusal refusal_;
};

}  // namespace testsupport
