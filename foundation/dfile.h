// DFile: a disk file behind the stream interface.
//
// No buffering: every readBytes and writeBytes is one system call. The object keeps its own position
// and the size as last known (read at open, then raised by writes and set by setLength; changes by
// others are not seen). Failures are returned as results; failed reads, writes, length changes, size
// queries and closes also record the first system error code and, while the debug log is active and
// the file is not quiet, log one report line (see describeError). A failed open writes no report.
#pragma once

#include <cstdint>

#include "foundation/dstring.h"
#include "platform/platform.h"
#include "streams/stream.h"

class DFile final : public DStreamBase {
 public:
  // Open flags (a sum of these).
  static constexpr uint32_t Read = 0x1;
  static constexpr uint32_t Write = 0x2;
  static constexpr uint32_t Create = 0x4;  // only together with Write
  static constexpr uint32_t Truncate = 0x20;
  static constexpr uint32_t ShareWrite = 0x40;
  static constexpr uint32_t ShareRead = 0x80;
  static constexpr uint32_t KeepAccessTime = 0x100;
  static constexpr uint32_t Shared = 0x400;  // others may read; may also write unless we do

  DFile() = default;
  ~DFile();  // closes an open file; never throws
  DFile(const DFile&) = delete;
  DFile& operator=(const DFile&) = delete;

  // Slot 0: closes the file (the object itself belongs to its owner).
  void release() noexcept override;
  int64_t getLength() override { return size_; }
  int64_t getPosition() override { return position_; }
  int32_t read(void* buffer, int64_t count) override;       // readBytes, narrowed
  int32_t write(const void* data, int64_t count) override;  // writeBytes, narrowed
  // Sets the position first, whatever the outcome; a position beyond the size is allowed (a write
  // there extends the file). 0 or -1; a failed seek is not reported.
  int32_t seek(int64_t position) override;
  // Needs write access. Moves to `length` and cuts or extends the file there. 0 or -1.
  int32_t setLength(int64_t length) override;
  bool canWrite() override { return writeAccess_; }  // the settings of the last open
  bool canRead() override { return readAccess_; }
  bool canSeek() override { return true; }

  // Slot 10: gives up the handle without closing it and resets the object (quiet stays).
  virtual platform::FileHandle detach();
  // Slot 11: closes a present handle, then opens `utf8Name` with `flags` (the name as the system
  // takes it: systemFileName).
  // 0, or -1 with errorCode() set (if it was 0) and no report.
  virtual int32_t open(const char* utf8Name, uint32_t flags);
  // Slot 12: releases the handle (a failed close is reported). Name, position, size, settings and
  // errorCode stay.
  virtual void close();
  // Slot 13: reads at most up to the known size with one system call; bytes of the buffer that got
  // no data are zeroed up to `count`. Bytes read (0 when the system call failed), or -1 with a
  // zero-filled buffer at or beyond the known end or without read access.
  virtual int64_t readBytes(void* buffer, int64_t count);
  // Slot 14: one system call. Bytes written (0 when it failed), or -1 without write access or handle.
  virtual int64_t writeBytes(const void* data, int64_t count);

  // Appends the report text for a failed operation: "File I/O error " [op ' '] [count]
  // [" error: " code ' ' '"' systemErrorText '"'] "(" ["file size = " size " pos = " pos ' ']
  // "file = \"" name "\" " ")". Builds only; nothing is logged.
  void describeError(DString& out, const char* operation, int64_t count, uint32_t code);

  // While on, no failure of this file reaches the debug log. Set by the owner.
  bool quiet = false;
  // Creation mode and symbolic-link refusal passed to every open attempt. Set by the owner.
  platform::OpenOptions openOptions;

  uint32_t errorCode() const { return errorCode_; }  // first code since construction or detach
  bool isOpen() const { return handle_ != platform::kInvalidFile; }
  const char* name() const { return name_.str(); }
  platform::FileHandle handle() const { return handle_; }

 private:
  void decodeFlags(uint32_t flags);
  platform::FileHandle openAttempt(uint32_t access, uint32_t share, platform::Disposition d);
  void recordError();
  void reportError(const char* operation, int64_t count);
  void releaseHandle();
  void getHandleInfo();

  platform::FileHandle handle_ = platform::kInvalidFile;
  bool ownsHandle_ = false;
  bool readAccess_ = false;
  bool writeAccess_ = false;
  bool create_ = false;
  bool truncate_ = false;
  bool shareRead_ = false;
  bool shareWrite_ = false;
  bool keepAccessTime_ = false;
  uint32_t errorCode_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  DString name_;
};

// Removes the file at a UTF-8 name, prepared as DFile::open prepares names. False when it cannot.
bool removeNamedFile(const char* utf8Name);
