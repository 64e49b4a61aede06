// Buffered writers: gather bytes and hand them on in large pieces. The archive file list is copied
// into its output file through CWriterToFile, so the file sees one write per buffer-full whatever
// the 512-byte block structure of the memory stream it comes from.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/dfile.h"
#include "foundation/dstring.h"
#include "streams/memory_stream.h"

// An abstract writer. write() accepts any amount; writeRaw() receives it in pieces of bufferSize
// bytes (the last piece shorter), or at once when bufferSize is 0.
class CWriter {
 public:
  // Gives `pending` room for bufferSize bytes at once; throws std::bad_alloc when it cannot be had.
  explicit CWriter(uint32_t bufferSize);
  CWriter(const CWriter&) = delete;
  CWriter& operator=(const CWriter&) = delete;

  // Operations in slot order.
  virtual ~CWriter();                                             // 0: releases pending
  virtual int64_t writeRaw(const void* data, int64_t count) = 0;  // 1: bytes taken, or -1
  virtual void flush();                                           // 2: pending to writeRaw
  virtual bool isOpen();                                          // 3: true
  virtual void close();                                           // 4: flushes

  // Counts the bytes and buffers them; a count of 0 or less does nothing.
  void write(const void* data, int64_t count);

  // True once a hand-on moved fewer bytes than it was given (a failed or short write).
  bool writeFailed() const { return writeFailed_; }

  int64_t bytesWritten = 0;
  DString pending;
  uint32_t bufferSize;

 protected:
  void noteFailure() { writeFailed_ = true; }

 private:
  bool writeFailed_ = false;
};

// Writes into a file, from its start: every raw write goes to filePos, which then advances.
class CWriterToFile : public CWriter {
 public:
  explicit CWriterToFile(uint32_t bufferSize) : CWriter(bufferSize) {}
  // Flushes and closes the file when it is open; an exception on the way is dropped.
  ~CWriterToFile() override;

  int64_t writeRaw(const void* data, int64_t count) override;
  bool isOpen() override;
  // Flushes and closes the file when it is open.
  void close() override;

  // Creates the file, or empties it when it exists (DFile::Write | Create | Truncate). 0 or -1.
  int32_t open(const char* utf8Path);

  DFile file;
  int64_t filePos = 0;
};

// The block-by-block copy of a finished memory stream: sink(block, n) for each used block with
// n = min(block size, what remains), in order, until the sink answers false. True when every
// block was taken; an empty stream calls nothing.
template <class Sink>
bool forEachUsedBlock(CMemoryStream& stream, Sink&& sink) {
  const int64_t blockSize = stream.getBlockSize();
  const int64_t length = stream.getLength();
  const int32_t used = stream.getUsedBlockCount();
  for (int32_t i = 0; i < used; ++i) {
    const int64_t n = std::min(blockSize, length - static_cast<int64_t>(i) * blockSize);
    if (n > 0 && !sink(static_cast<const char*>(stream.getBlock(i)), n)) return false;
  }
  return true;
}
