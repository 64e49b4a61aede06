// OutputFile: a file that appears whole or not at all.
//
// The bytes go into a new file created exclusively beside the target under a short name of fixed
// length (a link at that name is never followed; owner read and write only), which takes the
// target's name only once everything arrived.
// That replaces a file or a symbolic link at the target (the link itself, never what it points to);
// a folder, device, pipe or socket there is never replaced: create fails. Whatever fails, the target stays as
// it was and nothing is left behind: the destructor removes an uncommitted file.
#pragma once

#include <cstdint>

#include "foundation/dstring.h"
#include "platform/platform.h"
#include "streams/stream.h"

class OutputFile final : public DStreamBase {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the new file in the target's folder. False when the folder is missing or refuses it, or
  // when the target is a folder or device.
  bool create(const char* targetPath);
  // Every byte or false; a failed write spoils the file for commit.
  bool writeAll(const void* data, int64_t count);
  // Sets the modification time (a Windows file time; 0 keeps the present time), closes the file and
  // gives it the target's name. False, with the file removed, when any step or earlier write failed.
  bool commit(uint64_t modifiedFileTime);

  // The stream form: writes append; nothing else is offered.
  int64_t getLength() override { return written_; }
  int64_t getPosition() override { return written_; }
  int32_t read(void*, int64_t) override { return -1; }
  int32_t write(const void* data, int64_t count) override;
  int32_t seek(int64_t) override { return -1; }
  int32_t setLength(int64_t) override { return -1; }
  bool canWrite() override { return handle_ != platform::kInvalidFile; }
  bool canRead() override { return false; }
  bool canSeek() override { return false; }

 private:
  void discard();

  platform::FileHandle handle_ = platform::kInvalidFile;
  DString target_;
  DString temporary_;
  int64_t written_ = 0;
  bool failed_ = false;
};
