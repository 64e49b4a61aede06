// The reader's archive, its cursor and the item index: opening, moving, counting. Data delivery is in
// rar_reader_data.cpp, the library handle in rar_reader_handle.cpp.
#include "container/rar_reader.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "base/volume_names.h"
#include "container/item_record.h"
#include "container/rar_reader_handle.h"
#include "container/rar_reader_text.h"
#include "foundation/debug_log.h"
#include "foundation/filename.h"
#include "platform/platform.h"

namespace {

void logText(const char* text) {
  if (logActive()) gDebugLog->log(text);
}

void logNumber(const char* text, int64_t value) {
  if (logActive()) gDebugLog->logValue(text, value);
}

}  // namespace

RarReader::RarReader() = default;

RarReader::~RarReader() {
  if (isOpen_) Close();
  signature_ = 0;
}

bool RarReader::Open(const char* archivePath, const InputDescriptor& input) {
  isOpen_ = false;
  const int64_t size = inputSize(input);
  DFunctionTrace trace("RarReader::Open", [&](DString& details) {
    details.append(archivePath);
    details.appendChar(' ');
    details.appendInt64(size);
  });
  try {
    Utf8Scope utf8;
    reset();  // an internal close: the open trace shows no close of its own
    archiveName_.assign(archivePath);
    archiveWide_ = wideFromUtf8(archivePath);
    list_ = std::make_unique<Handle>(*this, RAR_OM_LIST);
    data_ = std::make_unique<Handle>(*this, RAR_OM_EXTRACT);

    std::vector<wchar_t> commentBuffer(kCommentSize);
    RAROpenArchiveDataEx open{};
    open.CmtBufW = commentBuffer.data();
    open.CmtBufSize = kCommentSize;
    if (!list_->open(open)) {
      logNumber("Unable to open archive, error = ", open.OpenResult);
      return false;
    }
    logNumber("Archive flags: ", open.Flags);
    archiveFlags_ = open.Flags;
    if (open.CmtState == ERAR_SMALL_BUF)
      readWholeComment();
    else if (open.CmtState == 1)
      utf8FromWide(commentBuffer.data(), commentBuffer.size(), comment_);
    cursor_.opened();
    itemCount_ = -1;
    isOpen_ = true;
    placeInRun();
    if (open.Flags & ROADF_ENCHEADERS) headersEncrypted_ = true;
    return true;
  } catch (...) {
    logText("Unknown error in RarReader::Open");
    return false;
  }
}

// The comment did not fit the buffer of the open: the list handle opens once more with the largest
// buffer the module grants; a comment longer still is cut at a character.
void RarReader::readWholeComment() {
  std::vector<wchar_t> buffer(kCommentLimit);
  RAROpenArchiveDataEx open{};
  open.CmtBufW = buffer.data();
  open.CmtBufSize = kCommentLimit;
  if (list_->open(open) && open.CmtState != 0) utf8FromWide(buffer.data(), buffer.size(), comment_);
}

// A later volume whose previous volume lies beside it belongs to that volume's run: it holds no
// items of its own, so every item of a set is walked once. One whose previous volume is missing
// starts a run of a set that is incomplete.
void RarReader::placeInRun() {
  if ((archiveFlags_ & ROADF_VOLUME) == 0 || (archiveFlags_ & ROADF_FIRSTVOLUME) != 0) return;
  const std::vector<std::string> previous = previousVolumeNames(archiveName_.str());
  for (const std::string& name : previous) {
    std::optional<DUiString> wide;  // made only where names are wide
    if (platform::fileExists(systemFileName(name.c_str(), wide))) {
      emptySet_ = true;
      return;
    }
  }
  if (!previous.empty()) noteDamage("Cannot find volume", previous.front().c_str());
}

bool RarReader::Close() {
  try {
    Utf8Scope utf8;
    logText("RarReader::Close...");
    reset();
    logText("RarReader::Close...Done");
    return true;
  } catch (...) {
    logText("Unknown exception in RarReader::Close");
    return false;
  }
}

void RarReader::reset() {
  list_.reset();
  data_.reset();
  index_.clear();
  volumes_.clear();
  endReached_ = false;
  endResult_ = 0;
  emptySet_ = false;
  isOpen_ = false;
  damaged_ = false;
  told_.clear();
  libraryOpens_ = 0;
  undecodable_.clear();
  dataBarrier_ = -1;
  if (cursor_.onItem()) cursor_.arrive(cursor_.currentIndex(), false);
}

void RarReader::Rewind() { cursor_.rewind(); }

// ---- The cursor ------------------------------------------------------------------------------

bool RarReader::ReadFileHeader() {
  const int64_t index = cursor_.headersRead();
  DFunctionTrace trace("RarReader::ReadFileHeader #", [&](DString& details) { details.appendInt64(index); });
  Utf8Scope utf8;
  const bool found = isOpen_ && loadItem(index);
  cursor_.arrive(index, found);
  logNumber("Result: ", headerResult_);
  logNumber("Flags:  ", current_.headerFlags);
  return found;
}

bool RarReader::GoToItem(int64_t index) {
  if (index < 0) index = 0;
  if (cursor_.onItem(index)) return true;
  Utf8Scope utf8;
  if (index < cursor_.headersRead()) Rewind();
  if (logActive()) {
    // The trace shows every header the move passes, as reading them one by one does.
    while (cursor_.headersRead() < index) {
      if (!ReadFileHeader()) return false;
    }
    return ReadFileHeader();
  }
  const bool found = isOpen_ && loadItem(index);
  // A failed move stands where reading one by one would have failed, not beyond it.
  cursor_.arrive(found ? index : std::min(index, firstMissingItem()), found);
  return found;
}

int64_t RarReader::firstMissingItem() const { return endReached_ ? index_.size() : int64_t{INT32_MAX}; }

int32_t RarReader::GetCount() {
  DFunctionTrace trace("RarReader::GetCount");
  if (!isOpen_) {
    logText("Open failed, count=0");
    return 0;
  }
  if (itemCount_ >= 0) {
    logNumber("file count: ", itemCount_);
    return itemCount_;
  }
  Utf8Scope utf8;
  Rewind();
  if (!ReadFileHeader()) {
    logText("Rewind failed, count=0");
    return 0;
  }
  int32_t count = 1;
  while (ReadFileHeader()) ++count;
  itemCount_ = count;
  Rewind();
  ReadFileHeader();
  return itemCount_;
}

// Puts item `index` under the cursor: from the index when it holds the item, else by reading headers
// forward to it. headerResult is the library's code for the item (0 when it exists).
bool RarReader::loadItem(int64_t index) {
  // Beyond what the index and a handle count there is no item (its headers alone would fill 60 GiB).
  if (emptySet_ || index > INT32_MAX) {
    headerResult_ = ERAR_END_ARCHIVE;
    return false;
  }
  while (index >= index_.size() && !endReached_ && !index_.full()) {
    if (!readFrontier(frontierReader()) && !endReached_) {
      // One more try from a fresh handle; if that fails too, the index ends at this item.
      list_->close();
      readFrontier(*list_);
    }
  }
  if (index < index_.size()) {
    takeFromIndex(static_cast<int32_t>(index));
    headerResult_ = 0;
    return true;
  }
  if (endReached_) {
    headerResult_ = endResult_;
    return false;
  }
  // The index is full: read the header on the list handle each time.
  if (!moveHandleTo(*list_, static_cast<int32_t>(index))) return false;
  takeFromHandle(*list_);
  headerResult_ = 0;
  return true;
}

// The handle that reads the first item the index lacks: the data handle when it stands right before
// it and passing its current data costs no decoding, else the list handle.
RarReader::Handle& RarReader::frontierReader() {
  const int32_t previous = index_.size() - 1;
  if (data_->usable() && data_->position() == previous && data_->cheapToAdvance()) return *data_;
  return *list_;
}

// Reads the first item the index lacks on `handle`. On the end of the archive (or a read error on a
// handle that was just opened) the index ends there.
bool RarReader::readFrontier(Handle& handle) {
  // A handle already past the frontier read that header without indexing it (memory ran out on the
  // way): it must read it again.
  if (handle.position() >= index_.size()) handle.markStuck();
  const bool fresh = !handle.usable() || handle.position() < 0;
  if (moveHandleTo(handle, index_.size())) return true;
  if (headerResult_ == ERAR_END_ARCHIVE || (fresh && &handle == list_.get())) {
    endReached_ = true;
    endResult_ = headerResult_;
  }
  return false;
}

// Moves `handle` onto item `index` by reading headers forward, reopening it first when it stands
// past the item or cannot move. When `mayJump`, a header whose place is known and that lies beyond
// what reading forward from the handle would pass is reached by a seek instead. Headers read at the
// frontier join the index.
bool RarReader::moveHandleTo(Handle& handle, int32_t index, bool mayJump) {
  const bool restart = !handle.usable() || handle.position() > index;
  const bool passesHeaders = handle.position() + 1 < index || !handle.cheapToAdvance();
  lastMoveJumped_ = false;
  if (mayJump && (restart || passesHeaders)) {
    const ItemIndex::KnownPlace start = jumpTarget(handle, index);
    const bool worthIt = start.index > handle.position() + 1 ||
                         (start.index == handle.position() + 1 && !handle.cheapToAdvance());
    if (start.index >= 0 && (restart || worthIt)) lastMoveJumped_ = handle.seekTo(start.index, start.place);
  }
  if (!lastMoveJumped_ && (!handle.usable() || handle.position() > index)) {
    if (!handle.reopen()) {
      headerResult_ = ERAR_EOPEN;
      return false;
    }
  }
  while (handle.position() < index) {
    if (!readForward(handle)) return false;
  }
  return true;
}

// The item nearest before or at `index` that `handle` may start reading at: any known header for
// the list handle and for items that decode alone; in a solid archive the data handle needs the
// start of the item's group. Index -1 when there is none.
ItemIndex::KnownPlace RarReader::jumpTarget(const Handle& handle, int32_t index) const {
  if (handle.isListHandle() || (archiveFlags_ & ROADF_SOLID) == 0) return index_.placeAtOrBefore(index);
  const bool restart = !handle.usable() || handle.position() > index;
  return solidGroupStart(index, restart ? 0 : handle.position() + 1);
}

// The last item from `lowest` to `index` where decoding starts afresh: the archive's first item, or
// one that is not solid and is itself decoded (a stored or empty item resets nothing, so the items
// after it continue the window of the ones before).
ItemIndex::KnownPlace RarReader::solidGroupStart(int32_t index, int32_t lowest) const {
  for (int32_t i = std::min(index, index_.size() - 1); i >= lowest; --i) {
    const ItemFacts facts = index_.facts(i);
    const bool decoded =
        !facts.directory() && facts.packedSize != 0 && facts.packedSize != facts.unpackedSize;
    if (i == 0 || ((facts.headerFlags & RHDF_SOLID) == 0 && decoded)) {
      if (!facts.place.known()) return {};
      return {i, facts.place};
    }
  }
  return {};
}

// Whether a seek reaches item `index` from a header at or after `barrier`, which reading forward
// from the first header cannot pass.
bool RarReader::seekLeadsPast(int32_t barrier, int32_t index) const {
  const ItemIndex::KnownPlace start =
      (archiveFlags_ & ROADF_SOLID) == 0 ? index_.placeAtOrBefore(index) : solidGroupStart(index, barrier);
  return start.index >= barrier;
}

// The volume named in the library's field of `fieldSize` units; kNoVolume when the name fills the
// field (it may be cut). A single archive has one volume, whose name is taken once.
uint32_t RarReader::volumeOrdinal(const wchar_t* field, size_t fieldSize) {
  if (!volumes_.empty() && (archiveFlags_ & ROADF_VOLUME) == 0) return 0;
  const std::wstring_view name(field, wcsnlen(field, fieldSize));
  if (name.size() == fieldSize) return kNoVolume;
  for (size_t i = volumes_.size(); i-- > 0;) {
    if (volumes_[i] == name) return static_cast<uint32_t>(i);
  }
  volumes_.emplace_back(name);
  return static_cast<uint32_t>(volumes_.size() - 1);
}

const wchar_t* RarReader::volumeName(uint32_t ordinal) const {
  return ordinal < volumes_.size() ? volumes_[ordinal].c_str() : nullptr;
}

bool RarReader::readForward(Handle& handle) {
  const int32_t before = handle.position();
  headerResult_ = handle.readNext();
  noteHeaderDamage(handle);
  lastContinuation_ = handle.takePassedContinuation();
  if (lastContinuation_ != 0 && before >= 0 && before < index_.size()) {
    index_.noteContinuedPacked(before, lastContinuation_);
  }
  if (headerResult_ != 0) {
    noteFailure(headerResult_, handle.failedOnHeader(), handle);
    return false;
  }
  if (handle.position() == index_.size()) {
    // Converted straight into the index's pool.
    const size_t units = handle.pathUnits();
    char* room = index_.reserveText(4 * units);
    if (room != nullptr) {
      handle.target(scratchTarget_);
      index_.append(handle.facts(), {room, handle.pathInto(room, units)}, viewOf(scratchTarget_));
    }
  }
  // Past a full index every Nth place is kept, so that no later item needs a pass from the start.
  if (handle.position() >= index_.size()) index_.notePlaceBeyond(handle.position(), handle.place());
  return true;
}

void RarReader::takeFromIndex(int32_t index) {
  current_ = index_.facts(index);
  currentView_ = index_.path(index);
}

void RarReader::takeFromHandle(const Handle& handle) {
  current_ = handle.facts();
  handle.path(currentPath_);
  handle.target(currentTarget_);
  currentView_ = viewOf(currentPath_);
}

// ---- Damage --------------------------------------------------------------------------------------

void RarReader::noteDamage(const char* reason, const char* volume) {
  damaged_ = true;
  if (!logActive()) return;
  // Each reason is told once per volume, however often reading comes back to it.
  std::string told = std::string(reason) + '\n' + volume;
  if (std::find(told_.begin(), told_.end(), told) != told_.end()) return;
  told_.push_back(std::move(told));
  DString line;
  line.assign("Archive incomplete or damaged: ");
  line.append(reason);
  line.append(" in");
  gDebugLog->logPair(line.str(), volume);
}

void RarReader::noteFailure(int32_t result, bool onHeader, const Handle& handle) {
  const char* words = damageWords(result, onHeader);
  // No password is ever supplied: encrypted data that fails its check (RAR 2 cannot tell a missing
  // password otherwise) says nothing of damage.
  if (words == nullptr || (!onHeader && handle.facts().encrypted())) return;
  DString volume;
  handle.volumeName(volume);
  noteDamage(words, volume.str());
}

// The library read a header that fails its checksum (and handed it out), or the headers ended before
// the archive did: told as soon as the read is made, whatever the read returned.
void RarReader::noteHeaderDamage(Handle& handle) {
  const unsigned int damage = handle.takeDamage();
  if (damage == 0) return;
  DString volume;
  handle.volumeName(volume);
  if ((damage & RAR_DAMAGE_HEADER) != 0) noteDamage(kCorruptHeaderWords, volume.str());
  if ((damage & RAR_DAMAGE_UNEXPECTED_END) != 0) noteDamage("Unexpected end of archive", volume.str());
}

// ---- Split items -------------------------------------------------------------------------------

uint64_t RarReader::packedTotal() {
  if (!current_.continuesInNextVolume()) return current_.packedSize;
  const int32_t item = static_cast<int32_t>(cursor_.currentIndex());
  const bool indexed = item < index_.size();
  if (indexed && index_.continuedPackedKnown(item)) return index_.facts(item).packedTotal();
  // The parts in later volumes are passed on the way from the item's header to the next one (or to
  // the end). Past a full index nothing keeps them: they are read again each time.
  const int32_t result = headerResult_;
  lastContinuation_ = 0;
  if (moveHandleTo(*list_, item)) readForward(*list_);
  headerResult_ = result;
  if (!indexed) return current_.packedSize + lastContinuation_;
  index_.noteContinuedPacked(item, 0);  // tried: a missing volume is not tried again
  return index_.facts(item).packedTotal();
}
