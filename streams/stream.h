// DStreamBase: the byte-stream interface shared by files, memory streams and the host's streams.
#pragma once

#include <cstdint>

// The slot order is fixed across the host boundary: the host builds stream objects in plain C layout (a
// pointer to a table of 10 functions, each taking the object first) and the module calls slot 4 on them.
// Slot 0 is therefore ONE entry, `release`: a virtual destructor would take two slots under the Itanium
// ABI and move `write` to slot 5. Streams are destroyed by their owners through their own type, never
// through this base, hence the protected non-virtual destructor.
//
// Counts, positions and lengths are signed 64-bit; read/write return the bytes moved or -1,
// seek/setLength 0 or -1.
class DStreamBase {
 public:
  // Slot 0: gives back what the stream holds (closes a file, returns memory); the object itself stays
  // with its owner. The base has nothing to give back.
  virtual void release() noexcept {}
  virtual int64_t getLength() = 0;                             // 1
  virtual int64_t getPosition() = 0;                           // 2
  virtual int32_t read(void* buffer, int64_t count) = 0;       // 3
  virtual int32_t write(const void* data, int64_t count) = 0;  // 4
  virtual int32_t seek(int64_t position) = 0;                  // 5
  virtual int32_t setLength(int64_t length) = 0;               // 6
  virtual bool canWrite() = 0;                                 // 7
  virtual bool canRead() = 0;                                  // 8
  virtual bool canSeek() = 0;                                  // 9

  static constexpr int kSlotCount = 10;
  static constexpr int kWriteSlot = 4;

 protected:
  DStreamBase() = default;
  DStreamBase(const DStreamBase&) = default;
  DStreamBase& operator=(const DStreamBase&) = default;
  ~DStreamBase() = default;
};

// Calls slot 4 on a stream that may be the host's plain C object. Such an object has no C++ type
// information in front of its table, so the sanitizers' dynamic-type check is switched off for this one
// call; every call into a host stream goes through here.
__attribute__((no_sanitize("vptr"))) inline int32_t writeThroughTable(DStreamBase& stream, const void* data,
                                                                      int64_t count) {
  return stream.write(data, count);
}

// Hands all `count` bytes to the stream: a write that takes fewer is called again for the rest. A write
// that answers 0, a negative value or more than it was given means the stream did not take the data.
inline bool writeWholeThroughTable(DStreamBase& stream, const void* data, int64_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const int64_t written = writeThroughTable(stream, bytes, count);
    if (written <= 0 || written > count) return false;
    bytes += written;
    count -= written;
  }
  return true;
}
