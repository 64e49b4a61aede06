// RarReader: one archive opened through the UnRAR library; the only code that calls the library.
//
// Items are numbered from 0 in header order (the continuation of a file split over volumes is no
// item of its own). The reader has a cursor (reader_cursor.h) that the container moves and answers
// for the item under it. Behind the cursor it keeps an index of every item header read so
// far, and up to two library handles on the archive:
//   - a list handle (RAR_OM_LIST), which reads headers: skipping data there is a seek, also in a
//     solid archive, so walking, counting and the page never decode anything;
//   - a data handle (RAR_OM_EXTRACT), opened by the first extraction, which delivers item data and
//     moves forward while it can; an earlier item reopens it.
// Headers that the cursor needs and the index lacks are read on whichever handle stands right before
// them. Only the cursor's moves are logged; the handles add no line of their own.
//
// Any item that can be read can be extracted whatever came before (the same item twice, an earlier
// one, after the walk ended or after a failed item); an item that failed to decode fails again at
// once. A volume starts a run of the volumes beside it and reads every item that begins in the run;
// a volume whose previous volume lies beside it holds no items of its own (base/volume_names.h).
// What a walk or a read finds damaged, cut short or missing marks the archive incomplete.
//
// Threads: a reader has no lock; calls on one reader (and the library callback that runs inside them)
// must not overlap. Different readers may run on different threads at once.
//
// Every library call runs under a thread-local UTF-8 character locale on POSIX, so names stored
// without the Unicode flag and paths with non-ASCII characters reach the library as meant.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "container/item_index.h"
#include "container/reader_cursor.h"
#include "foundation/dstring.h"
#include "include/qvx_parser.h"
#include "streams/stream.h"

#ifndef RARPARSER_DICTIONARY_LIMIT_KIB
#define RARPARSER_DICTIONARY_LIMIT_KIB (1u << 20)  // 1 GiB
#endif

class RarReader {
 public:
  static constexpr uint32_t kSignature = 0x12b9b0a1;
  // The comment buffer at open; a longer comment is read again into a buffer of up to kCommentLimit.
  static constexpr int kCommentSize = 16384;
  static constexpr int kCommentLimit = 1 << 20;
  // The largest dictionary an item may need before the library is asked to decode it: a header can
  // state up to 4 GiB, which the library would allocate at once. `rar` uses at most 32 MiB by default.
  // Fuzz builds set it low (RARPARSER_DICTIONARY_LIMIT_KIB) so that windows stay small.
  static constexpr uint32_t kDictionaryLimitKiB = RARPARSER_DICTIONARY_LIMIT_KIB;

  RarReader();
  // Closes the archive when open (failures ignored).
  ~RarReader();
  RarReader(const RarReader&) = delete;
  RarReader& operator=(const RarReader&) = delete;

  // Opens `archivePath` (UTF-8) and keeps its comment. `input` only supplies the size shown in the
  // trace. An open reader is closed first. True when the archive is open, before item 0.
  bool Open(const char* archivePath, const InputDescriptor& input);
  // Closes the library's handles; false only when an exception was caught.
  bool Close();
  // Back to before item 0 (headersRead 0); the item under the cursor stays until the next read.
  void Rewind();
  // Moves the cursor to the next item: currentIndex becomes the old headersRead, headersRead grows
  // by one. True when that item exists and its header was read. Logs the header read's trace.
  bool ReadFileHeader();
  // Moves the cursor onto item `index` (a negative one leads to item 0). True when it exists. A
  // move forward reads every header on the way as ReadFileHeader does (a move back rewinds first);
  // only while the log is active does that cost more than one step.
  bool GoToItem(int64_t index);
  // Number of items, counted once and cached (0 on failure; an empty archive is counted again on
  // the next call). After counting the cursor stands on item 0. A header that cannot be read ends the
  // count: the items before it are the count.
  int32_t GetCount();
  // Delivers item `index` into `stream` (its write, slot 4): the decoded data, the content a copy or
  // hard link refers to, nothing for a symbolic link or directory. Moves the cursor onto the item.
  // False when the item cannot be reached or decoded, when what arrived is not exactly the stated
  // size, or when the stream refuses a write.
  bool ExtractToStream(int64_t index, DStreamBase* stream);
  // Writes what ExtractToStream delivers into a new file that replaces `outputPath` (UTF-8) only once
  // complete, with the item's date. The output is never a link, folder or special file; nothing at
  // `outputPath` is followed or changed on failure, and nothing is left behind.
  bool ExtractToFile(int64_t index, const char* outputPath);
  // The library's callback (installed at open with the reader as user value). Answers 0 to go on,
  // -1 to stop: for a refused stream write and for a request for a missing next volume.
  static int DataCallback(unsigned int message, intptr_t userValue, intptr_t first, intptr_t second);

  // State.
  bool isOpen() const { return isOpen_; }
  const ReaderCursor& cursor() const { return cursor_; }
  int64_t currentIndex() const { return cursor_.currentIndex(); }
  int64_t headersRead() const { return cursor_.headersRead(); }
  bool lastReadSucceeded() const { return cursor_.onItem(); }
  int32_t headerResult() const { return headerResult_; }    // library code of the last header read
  int32_t processResult() const { return processResult_; }  // ... of the last test or skip
  int32_t itemCount() const { return itemCount_; }          // -1 until GetCount has counted

  // The archive was found incomplete or damaged (a damaged header, an archive cut short, a missing
  // volume, data that fails its check) by a walk or a read so far; the log said why. Set until the
  // next open.
  bool incomplete() const { return damaged_; }
  // Library opens of the archive since the reader's open (the first open included): what reading it
  // cost in reopens.
  int64_t libraryOpens() const { return libraryOpens_; }

  // The archive, as reported at open.
  uint32_t archiveFlags() const { return archiveFlags_; }  // the open data's Flags (ROADF_*)
  bool headersEncrypted() const { return headersEncrypted_; }
  const char* comment() const { return comment_.str(); }  // UTF-8; empty without one

  // The item under the cursor (zero values before the first read).
  const ItemFacts& item() const { return current_; }
  bool itemEncrypted() const { return current_.encrypted(); }
  bool skipItem() const { return current_.emptyDirectory(); }
  bool isLinkItem() const { return current_.redirType != 0; }
  uint32_t headerFlags() const { return current_.headerFlags; }
  uint64_t unpackedSize() const { return current_.unpackedSize; }
  uint64_t packedSize() const { return current_.packedSize; }
  // The item's packed size over all its volumes: for an item split over volumes, its later parts
  // are read first when they have not been passed yet.
  uint64_t packedTotal();
  // The item path in UTF-8, NUL-terminated, valid until the cursor moves.
  std::string_view itemPath() const { return currentView_; }

  // Every item read so far; complete once the end of the archive was reached.
  const ItemIndex& index() const { return index_; }
  bool indexComplete() const { return endReached_ && !index_.full(); }
  void setIndexLimitForTesting(size_t bytes) { index_.setByteLimitForTesting(bytes); }

 private:
  class Handle;

  void reset();
  bool loadItem(int64_t index);
  int64_t firstMissingItem() const;
  bool readFrontier(Handle& handle);
  Handle& frontierReader();
  bool moveHandleTo(Handle& handle, int32_t index, bool mayJump = true);
  ItemIndex::KnownPlace jumpTarget(const Handle& handle, int32_t index) const;
  ItemIndex::KnownPlace solidGroupStart(int32_t index, int32_t lowest) const;
  bool seekLeadsPast(int32_t barrier, int32_t index) const;
  static constexpr uint32_t kNoVolume = UINT32_MAX;
  uint32_t volumeOrdinal(const wchar_t* field, size_t fieldSize);
  const wchar_t* volumeName(uint32_t ordinal) const;
  bool readForward(Handle& handle);
  void takeFromIndex(int32_t index);
  void takeFromHandle(const Handle& handle);
  bool positionData(int32_t index);
  bool deliver(int32_t index, DStreamBase* stream, int depth);
  bool factsOf(int32_t index, ItemFacts& facts);
  bool targetOf(int32_t index, DString& target);
  int32_t findReferenced(std::string_view target, int32_t index);
  bool deliverDecoded(int32_t index, const ItemFacts& facts, DStreamBase* stream);
  bool decodable(const ItemFacts& facts) const;
  void placeInRun();
  void readWholeComment();
  int onCallback(unsigned int message, intptr_t first, intptr_t second);
  void noteDamage(const char* reason, const char* volume);
  void noteFailure(int32_t result, bool onHeader, const Handle& handle);
  void noteHeaderDamage(Handle& handle);
  void noteFailedData(int32_t index, int32_t result);
  void noteMissingVolume(const wchar_t* name);
  bool knownUndecodable(int32_t index, const ItemFacts& facts) const;
  static void notePasswordNeeded(int32_t result);
  int deliverData(const void* data, int64_t count);

  uint32_t signature_ = kSignature;
  bool isOpen_ = false;
  int32_t headerResult_ = 0;
  int32_t processResult_ = 0;
  ReaderCursor cursor_;
  int32_t itemCount_ = -1;
  uint32_t archiveFlags_ = 0;
  bool headersEncrypted_ = false;
  DString comment_;
  DString archiveName_;
  std::vector<wchar_t> archiveWide_;

  ItemFacts current_;
  std::string_view currentView_{"", 0};  // the path: in the index, or in currentPath_
  DString currentPath_;                  // the path of an item read beyond a full index
  DString currentTarget_;
  DString scratchTarget_;  // a link target read at the frontier, on its way into the index

  ItemIndex index_;
  bool endReached_ = false;  // a header read at the frontier failed: the index ends there
  int32_t endResult_ = 0;    // ... with this library code
  bool emptySet_ = false;    // a later volume whose set is read through its first volume
  // The volumes headers were read in, as the library names them; a header place counts in it.
  std::vector<std::wstring> volumes_;
  bool lastMoveJumped_ = false;  // the last handle move started at a header it sought
  // Packed bytes of the continuation parts that the last header read passed.
  uint64_t lastContinuation_ = 0;
  std::unique_ptr<Handle> list_;
  std::unique_ptr<Handle> data_;

  bool damaged_ = false;
  std::vector<std::string> told_;  // the damage lines logged since the open: reason and volume
  int64_t libraryOpens_ = 0;
  // Items whose data the library failed to decode, with its code: asking again gives the same
  // answer, without the reopen that a failed decoding leaves behind.
  std::unordered_map<int32_t, int32_t> undecodable_;
  // The first item that the data handle could not reach from a fresh open: it and every later one
  // are out of its reach. -1 while there is none.
  int32_t dataBarrier_ = -1;

  DStreamBase* targetStream_ = nullptr;
  bool streamFailed_ = false;
  int64_t bytesDelivered_ = 0;  // data the library handed to the callback in the last test
};
