// RarReader: one archive opened through the UnRAR library; the only code that calls the library.
//
// Items are numbered from 0 in header order; an item's index is the number of header reads before it
// since the archive was last opened. The reader keeps the library's header record of the item read
// last and the flags derived from it, which the container reads through the accessors below.
//
// Threads: a reader has no lock of its own; calls on one reader (and the library callback that runs
// inside them) must not overlap. Different readers may run on different threads at once; header reads
// are serialised process-wide because the library's DOS time comes from a non-reentrant conversion.
//
// Every library call runs under a thread-local UTF-8 character locale, so names stored without the
// Unicode flag and paths with non-ASCII characters reach the library as meant, whatever the host's
// process locale is.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/conversion.h"
#include "foundation/dstring.h"
#include "include/qvx_parser.h"
#include "streams/stream.h"

class RarReader {
 public:
  static constexpr uint32_t kSignature = 0x12b9b0a1;
  static constexpr int kCommentSize = 16384;

  RarReader();
  // Closes the archive when open (failures ignored).
  ~RarReader();
  RarReader(const RarReader&) = delete;
  RarReader& operator=(const RarReader&) = delete;

  // Opens `archivePath` (UTF-8) for extraction and keeps its comment. `input` only supplies the size
  // shown in the trace. An open reader is closed first. True when the archive is open, before item 0.
  bool Open(const char* archivePath, const InputDescriptor& input);
  // Closes the library's handle; false only when an exception was caught.
  bool Close();
  // Back to before item 0: reopens the archive when any header was read since it was last opened.
  // A reopen that fails leaves the reader open without a handle: every later read then fails.
  void Rewind();
  // Reads the next header (skipping the data of the current item first). Whatever the result,
  // currentIndex becomes the old headersRead and headersRead grows by one. True on success.
  // The continuation of a file split over volumes is no item of its own and is passed over.
  // After an item whose data could not be skipped, tested or extracted the reader has reopened the
  // archive and read forward to it, so the next read yields the next item; an item that cannot be
  // passed even so (undecodable in a solid archive, continued in a missing volume) makes every
  // later read fail until the reader is moved back.
  bool ReadFileHeader();
  // Moves to item `index`: at once when the last header read succeeded on that index, by reading
  // forward for a later one, by reopening and reading forward for an earlier one (or a failed
  // position). A negative index other than the current one leads to item 0.
  bool GoToItem(int32_t index);
  // Number of items, counted once and cached (0 on failure; an empty archive is counted again on
  // the next call). After counting the reader stands on item 0 with its data pending. An item that
  // cannot be passed ends the count: the items up to it are the count, and the reader stays there.
  int32_t GetCount();
  // Decompresses item `index` into `stream` (its write, slot 4). False when the item cannot be
  // reached, its data was already consumed, the library fails, or the stream refuses a write.
  bool ExtractToStream(int32_t index, DStreamBase* stream);
  // Has the library write item `index` to exactly `outputPath` (UTF-8). Link items are never created
  // as links: their output is a regular file with what the stream form delivers (nothing), and a
  // symbolic link already at `outputPath` is not followed. The output keeps no setuid, setgid or
  // sticky bit.
  bool ExtractToFile(int32_t index, const char* outputPath);
  // The library's callback (installed at open with the reader as user value). Answers 0 to go on,
  // -1 to stop: for a refused stream write and for a request for a missing next volume.
  static int DataCallback(unsigned int message, intptr_t userValue, intptr_t first, intptr_t second);

  // The directory that RAR_EXTRACT receives for `outputPath`: the text before the last '/' or '\';
  // "C:\" for a separator right after a drive letter; the whole path when it has no separator.
  static DString directoryPart(const char* outputPath);

  // State.
  bool isOpen() const { return isOpen_; }
  int32_t currentIndex() const { return currentIndex_; }
  int32_t headersRead() const { return headersRead_; }
  bool atFileData() const { return atFileData_; }
  bool lastReadSucceeded() const { return standingOnItem_; }
  int32_t headerResult() const { return headerResult_; }    // library code of the last header read
  int32_t processResult() const { return processResult_; }  // ... of the last skip, test or extract
  int32_t itemCount() const { return itemCount_; }          // -1 until GetCount has counted

  // The archive, as reported at open.
  uint32_t archiveFlags() const;  // the open data's Flags (ROADF_*)
  bool headersEncrypted() const { return headersEncrypted_; }
  const char* comment() const { return comment_; }  // UTF-8 as the library left it; empty without one

  // The item whose header was read last (zero values before the first read).
  bool itemEncrypted() const { return itemEncrypted_; }
  bool skipItem() const { return skipItem_; }  // a directory entry without data
  bool isLinkItem() const;                     // the header names a link (RedirType != 0)
  uint32_t headerFlags() const;                // RHDF_*
  uint32_t fileTime() const;                   // MS-DOS date (high half) and time (low half), local
  uint64_t unpackedSize() const;
  uint64_t packedSize() const;
  // The item path in UTF-16, valid until the next header read; never null.
  const char16_t* itemPath() const { return itemPath_.str(); }
  const char16_t* itemPathUtf16() const { return itemPath_.str(); }
  // The same path in UTF-8, converted once per header read.
  const DString& itemPathUtf8() const;

 private:
  struct LibraryRecords;  // the library's open data and header record, defined with the library

  void closeHandle();
  bool reopen();
  bool processCurrent(int operation, wchar_t* destPath, wchar_t* destName);
  bool skipPendingData();
  int32_t readItemHeader();
  bool recoverPosition();
  void afterFailedProcessing();
  bool deliveredWholeItem() const;
  bool testInto(DStreamBase* stream);
  bool extractLinkAsRegularFile(const char* outputPath);
  int onCallback(unsigned int message, intptr_t first, intptr_t second);
  int deliverData(const void* data, int64_t count);

  // Fields in the order the reader's record lists them; the library's records live behind `records_`.
  uint32_t signature_ = kSignature;
  void* handle_ = nullptr;
  bool isOpen_ = false;
  int32_t headerResult_ = 0;
  int32_t processResult_ = 0;
  int32_t currentIndex_ = 0;
  int32_t headersRead_ = 0;
  bool atFileData_ = false;
  int32_t itemCount_ = -1;
  char comment_[kCommentSize] = {};
  bool headersEncrypted_ = false;
  bool itemEncrypted_ = false;
  bool skipItem_ = false;
  DStreamBase* targetStream_ = nullptr;
  DUiString archiveNameW_;
  DString archiveName_;

  std::unique_ptr<LibraryRecords> records_;
  DUiString itemPath_;
  mutable DUtf8StringFromUiString itemPathUtf8_;
  mutable bool itemPathUtf8Current_ = false;
  // The handle stands before the current item's data (the next header read must skip it). Differs
  // from atFileData only after a failed item was repositioned: its data is then consumed for the
  // caller but still ahead of the handle.
  bool dataPending_ = false;
  // The last header read succeeded and no rewind followed: the reader stands on currentIndex.
  bool standingOnItem_ = false;
  // A recovery is running: failures inside it do not start another.
  bool recovering_ = false;
  // The handle cannot be moved past the current item's data: header reads fail until a reopen.
  bool stuck_ = false;
  // The target stream refused a write (or threw) during the running test.
  bool streamFailed_ = false;
  int64_t bytesDelivered_ = 0;  // data the library handed to the callback in the last operation
};
