// The reader's data: an item's content into a stream or a file, and the library's callback that
// carries it.
#include <algorithm>
#include <cstring>

#include "container/item_record.h"
#include "container/output_file.h"
#include "container/rar_reader.h"
#include "container/rar_reader_handle.h"
#include "container/rar_reader_text.h"
#include "foundation/debug_log.h"

namespace {

void logText(const char* text) {
  if (logActive()) gDebugLog->log(text);
}

void logNumber(const char* text, int64_t value) {
  if (logActive()) gDebugLog->logValue(text, value);
}

// Sets the reader's target stream for one library call and clears it on every way out.
class TargetStreamScope {
 public:
  TargetStreamScope(DStreamBase*& slot, DStreamBase* stream) : slot_(slot) { slot_ = stream; }
  ~TargetStreamScope() { slot_ = nullptr; }
  TargetStreamScope(const TargetStreamScope&) = delete;
  TargetStreamScope& operator=(const TargetStreamScope&) = delete;

 private:
  DStreamBase*& slot_;
};

// Passes what it receives on to another stream (or nowhere) and counts it: a copy delivers exactly
// its own stated size.
class CountingForwarder final : public DStreamBase {
 public:
  explicit CountingForwarder(DStreamBase* next) : next_(next) {}
  int64_t count() const { return count_; }

  int64_t getLength() override { return count_; }
  int64_t getPosition() override { return count_; }
  int32_t read(void*, int64_t) override { return -1; }
  int32_t write(const void* data, int64_t n) override {
    if (next_ != nullptr && !writeWholeThroughTable(*next_, data, n)) return -1;
    count_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t seek(int64_t) override { return -1; }
  int32_t setLength(int64_t) override { return -1; }
  bool canWrite() override { return true; }
  bool canRead() override { return false; }
  bool canSeek() override { return false; }

 private:
  DStreamBase* next_;
  int64_t count_ = 0;
};

}  // namespace

bool RarReader::ExtractToStream(int64_t index, DStreamBase* stream) {
  try {
    Utf8Scope utf8;
    if (!GoToItem(index)) return false;
    return deliver(static_cast<int32_t>(cursor_.currentIndex()), stream, 0);
  } catch (...) {
    return false;
  }
}

bool RarReader::ExtractToFile(int64_t index, const char* outputPath) {
  try {
    Utf8Scope utf8;
    if (!GoToItem(index)) return false;
    OutputFile output;
    if (!output.create(outputPath)) {
      if (logActive()) gDebugLog->logPair("Unable to create output file", outputPath);
      return false;
    }
    // An unfinished output is removed by its destructor; the path stays as it was.
    return deliver(static_cast<int32_t>(cursor_.currentIndex()), &output, 0) &&
           output.commit(current_.modified);
  } catch (...) {
    return false;
  }
}

// Whether the library may be asked to decode the item: a window beyond the bound is refused before
// anything is allocated.
bool RarReader::decodable(const ItemFacts& facts) const {
  if (facts.dictionaryKiB <= kDictionaryLimitKiB) return true;
  logNumber("Dictionary too large (KiB): ", facts.dictionaryKiB);
  return false;
}

// What item `index` holds, into `stream`. `depth` counts the references followed to get there.
bool RarReader::deliver(int32_t index, DStreamBase* stream, int depth) {
  ItemFacts facts;
  if (!factsOf(index, facts)) return false;
  if (facts.isSymbolicLink() || facts.directory()) return true;
  if (facts.refersToContent()) {
    // A copy or hard link holds the content of an earlier item, which its target names.
    DString target;
    const int32_t source = targetOf(index, target) ? findReferenced(viewOf(target), index) : -1;
    if (source < 0 || depth >= 8) {
      logText("Referenced item not found");
      return false;
    }
    CountingForwarder counter(stream);
    return deliver(source, &counter, depth + 1) &&
           static_cast<uint64_t>(counter.count()) == facts.unpackedSize;
  }
  // Nothing to decrypt in an empty item.
  if (facts.encrypted() && facts.unpackedSize == 0) return true;
  if (!decodable(facts) || knownUndecodable(index, facts)) return false;
  return deliverDecoded(index, facts, stream);
}

// The facts of item `index`: from the index, the cursor's item, or read again on the list handle.
bool RarReader::factsOf(int32_t index, ItemFacts& facts) {
  if (index < index_.size()) {
    facts = index_.facts(index);
  } else if (cursor_.onItem(index)) {
    facts = current_;
  } else {
    if (!moveHandleTo(*list_, index)) return false;
    facts = list_->facts();
  }
  return true;
}

bool RarReader::targetOf(int32_t index, DString& target) {
  if (index < index_.size()) {
    const std::string_view text = index_.target(index);
    target.append(text.data(), static_cast<int64_t>(text.size()));
  } else if (cursor_.onItem(index)) {
    target.assign(currentTarget_);
  } else {
    if (!moveHandleTo(*list_, index)) return false;
    list_->target(target);
  }
  return true;
}

// The item a copy or hard link at `index` refers to: the last earlier item of the target's path.
int32_t RarReader::findReferenced(std::string_view target, int32_t index) {
  const int32_t indexed = std::min(index, index_.size());
  if (index > indexed) {
    // The items past the index's bound are read again; the index's own rule of equal paths finds
    // the last one of that path among them.
    ItemIndex beyond;
    DString path;
    for (int32_t i = indexed; i < index && moveHandleTo(*list_, i); ++i) {
      list_->path(path);
      if (!beyond.append(ItemFacts{}, viewOf(path), {})) break;
    }
    const int32_t found = beyond.findEarlier(target, beyond.size());
    if (found >= 0) return indexed + found;
  }
  return index_.findEarlier(target, indexed);
}

// Decodes item `index` on the data handle into `stream`. A success delivers exactly the stated size:
// the library checks no header checksum of its own accord, so a damaged size or flag field can make
// it answer success for data that is not the item.
bool RarReader::deliverDecoded(int32_t index, const ItemFacts& facts, DStreamBase* stream) {
  if (!positionData(index)) return false;
  // The item the host was told of: the data handle must stand on a header saying the same (a file
  // that changed under the archive's name, or read otherwise, is no delivery of it).
  const ItemFacts found = data_->facts();
  if (found.unpackedSize != facts.unpackedSize || found.packedSize != facts.packedSize ||
      found.headerFlags != facts.headerFlags) {
    logText("The item's header differs from the one listed");
    return false;
  }
  // The window is the one this header states, whatever was listed.
  if (!decodable(found)) return false;
  const uint64_t stated = facts.unpackedSize;
  int32_t result;
  {
    TargetStreamScope target(targetStream_, stream);
    streamFailed_ = false;
    bytesDelivered_ = 0;
    result = data_->test();
  }
  if (streamFailed_) {
    data_->markStuck();
    return false;
  }
  if (result != 0) {
    noteFailedData(index, result);
    return false;
  }
  if (stated != kUndefinedSize && static_cast<uint64_t>(bytesDelivered_) != stated) {
    undecodable_.emplace(index, ERAR_BAD_DATA);
    DString volume;
    data_->volumeName(volume);
    noteDamage("The item's data differs from its stated size", volume.str());
    return false;
  }
  return true;
}

void RarReader::noteFailedData(int32_t index, int32_t result) {
  // Only a lack of memory may pass; every other answer is the item's own.
  if (result == ERAR_NO_MEMORY) return noteFailure(result, false, *data_);
  undecodable_.emplace(index, result);
  // No password is ever supplied: whatever the library answers for an encrypted item, that is why.
  if (data_->facts().encrypted()) return notePasswordNeeded(result);
  noteFailure(result, false, *data_);
}

// An item that failed to decode fails again at once, and says again why when it is encrypted.
bool RarReader::knownUndecodable(int32_t index, const ItemFacts& facts) const {
  const auto found = undecodable_.find(index);
  if (found == undecodable_.end()) return false;
  if (facts.encrypted()) notePasswordNeeded(found->second);
  return true;
}

void RarReader::notePasswordNeeded(int32_t result) {
  if (!logActive()) return;
  DString line;
  line.assign("Password needed");
  if (const char* name = libraryCodeName(result)) {
    line.append(" (");
    line.append(name);
    line.appendChar(')');
  }
  gDebugLog->log(line.str());
}

// Puts the data handle right before item `index`'s data: forward while it can, else by a seek to a
// known header before it, else from a reopen. A failed move is tried once more from a fresh handle
// reading from the first header; what that cannot reach stays out of reach, with no further reopen,
// unless a seek leads past it.
bool RarReader::positionData(int32_t index) {
  if (dataBarrier_ >= 0 && index >= dataBarrier_ && !seekLeadsPast(dataBarrier_, index)) return false;
  // The item's own data already behind the handle: only a reopen brings it back.
  const bool consumed = data_->position() == index && !data_->dataPending();
  if (consumed) data_->markStuck();
  const bool fromFresh = !data_->usable() || data_->position() > index;
  if (moveHandleTo(*data_, index)) return true;
  if (!fromFresh || lastMoveJumped_) {
    data_->markStuck();
    if (moveHandleTo(*data_, index, false)) return true;
  }
  if (data_->position() >= 0 || headerResult_ != ERAR_EOPEN) dataBarrier_ = data_->position() + 1;
  return false;
}

int RarReader::DataCallback(unsigned int message, intptr_t userValue, intptr_t first, intptr_t second) {
  if (userValue == 0) return 0;
  auto* reader = reinterpret_cast<RarReader*>(userValue);
  if (reader->signature_ != kSignature) {
    logText("Invalid RarReader pointer");
    return 0;
  }
  return reader->onCallback(message, first, second);
}

int RarReader::onCallback(unsigned int message, intptr_t first, intptr_t second) {
  switch (message) {
    case UCM_PROCESSDATA:
      return deliverData(reinterpret_cast<const void*>(first), second);
    case UCM_CHANGEVOLUMEW:
      // The next volume is taken when it lies beside the archive. Answering 0 to the request for a
      // missing one makes the library ask again and again; -1 fails the operation at once.
      if (second != RAR_VOL_ASK) return 0;
      noteMissingVolume(reinterpret_cast<const wchar_t*>(first));
      return -1;
    case UCM_CHANGEVOLUME:
      return second == RAR_VOL_ASK ? -1 : 0;
    default:
      // Password requests (no password is ever supplied, so encrypted data fails with the
      // library's error) and any message this library version does not know.
      return 0;
  }
}

void RarReader::noteMissingVolume(const wchar_t* name) {
  DString volume;
  utf8FromWide(name, kNameField, volume);
  noteDamage("Cannot find volume", volume.str());
}

// Answers -1, which stops the library, when the stream does not take the whole piece: an extraction
// that lost data must not be reported as success. Nothing may unwind through the library.
int RarReader::deliverData(const void* data, int64_t count) {
  bytesDelivered_ += count;
  if (targetStream_ == nullptr) return 0;
  try {
    if (writeWholeThroughTable(*targetStream_, data, count)) return 0;
  } catch (...) {
  }
  streamFailed_ = true;
  return -1;
}
