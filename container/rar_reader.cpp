#include "container/rar_reader.h"

#include <charconv>
#include <cstring>
#include <cwchar>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "container/item_record.h"
#include "container/output_file.h"
#include "foundation/conversion.h"
#include "foundation/debug_log.h"
#include "foundation/filename.h"
#include "platform/platform.h"
#include "platform/unrar_support.h"

// The library's header needs the system's types declared before it.
// clang-format off
#include "platform/unrar_system_types.h"
#include <unrar/dll.hpp>
// clang-format on

static_assert(std::is_same_v<decltype(&RarReader::DataCallback), UNRARCALLBACK>,
              "DataCallback must have the library's callback type");

namespace {

// The library's name fields and the link target it copies: wide units, NUL-terminated when shorter.
constexpr size_t kNameField = sizeof(RARHeaderDataEx::FileNameW) / sizeof(wchar_t);
constexpr size_t kTargetField = 2048;
constexpr uint64_t kUndefinedSize = 0x7FFFFFFF7FFFFFFFull;

// ---- The one adapter between the library's wchar_t and the module's UTF-8 -----------------------
// wchar_t is UTF-32 on POSIX and UTF-16 on Windows. A valid surrogate pair becomes one code point
// either way (archives made on Windows can hold pairs inside UTF-32 text too); a lone surrogate keeps
// its three-byte form and a value beyond U+10FFFF becomes U+FFFD.

// Writes the UTF-8 form of `c` at `out`; returns the bytes written (1 to 4).
int encodeUtf8(uint32_t c, char* out) {
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The `count` units of `wide` in UTF-8 at `out`, which has room for 4 * count bytes (a unit takes
// four at most). Returns the bytes written.
size_t encodeWide(const wchar_t* wide, size_t count, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint32_t>(wide[i]);
    if (c < 0x80) {  // most names are ASCII
      out[n++] = static_cast<char>(c);
      continue;
    }
    if (isHighSurrogate(c) && i + 1 < count && isLowSurrogate(static_cast<uint32_t>(wide[i + 1]))) {
      c = combineSurrogates(c, static_cast<uint32_t>(wide[++i]));
    }
    n += static_cast<size_t>(encodeUtf8(c, out + n));
  }
  return n;
}

// At most `limit` units of `wide`, up to its first NUL.
void utf8FromWide(const wchar_t* wide, size_t limit, DString& out) {
  out.clear();
  if (wide == nullptr) return;
  const size_t count = wcsnlen(wide, limit);
  if (!out.reserve(static_cast<int64_t>(4 * count))) throw std::bad_alloc();
  out.setLength(static_cast<int64_t>(encodeWide(wide, count, out.data())));
}

std::string_view viewOf(const DString& text) { return {text.str(), static_cast<size_t>(text.length())}; }

std::vector<wchar_t> wideFromUtf8(const char* text) {
  DUiString utf16;
  utf16.assignUtf8(text);
  std::vector<wchar_t> wide;
  wide.reserve(static_cast<size_t>(utf16.length()) + 1);
  for (const char16_t* units = utf16.str(); *units != 0; ++units) {
    uint32_t c = units[0];
    if (sizeof(wchar_t) == 4 && isHighSurrogate(c) && isLowSurrogate(units[1])) {
      c = combineSurrogates(c, units[1]);
      ++units;
    }
    wide.push_back(static_cast<wchar_t>(c));
  }
  wide.push_back(0);
  return wide;
}

// ---- Library calls -------------------------------------------------------------------------------

// The library decodes names stored without the Unicode flag, and converts paths, with the thread's
// multibyte locale: every call runs under UTF-8. The outermost scope on a thread switches the locale;
// nested ones (each reader operation opens one, each library call another) find it switched.
class Utf8Scope {
 public:
  Utf8Scope() {
    if (depth_++ == 0) locale_.emplace();
  }
  ~Utf8Scope() { --depth_; }
  Utf8Scope(const Utf8Scope&) = delete;
  Utf8Scope& operator=(const Utf8Scope&) = delete;

 private:
  static thread_local int depth_;
  std::optional<platform::ScopedUtf8CharacterLocale> locale_;
};

thread_local int Utf8Scope::depth_ = 0;

template <class Call>
auto underUtf8Locale(Call&& call) {
  Utf8Scope utf8;
  return call();
}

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

// ---- Volume names --------------------------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (lower(text[text.size() - tail.size() + i]) != tail[i]) return false;
  }
  return true;
}

// The first volume of the set that `path` belongs to by the volume-naming schemes: "name.partN.rar"
// (N with the set's digit count) or "name.rar" for "name.rNN". Empty when the name follows neither.
std::string firstVolumeName(std::string_view path) {
  if (endsWithNoCase(path, ".rar")) {
    const size_t end = path.size() - 4;
    size_t digits = end;
    while (digits > 0 && isDigit(path[digits - 1])) --digits;
    if (digits == end || digits < 5 || !endsWithNoCase(path.substr(0, digits), ".part")) return {};
    std::string first(path.substr(0, digits));
    first.append(end - digits - 1, '0');
    first.push_back('1');
    first.append(path.substr(end));
    return first;
  }
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.size() - dot < 3 || lower(path[dot + 1]) != 'r') return {};
  for (size_t i = dot + 2; i < path.size(); ++i) {
    if (!isDigit(path[i])) return {};
  }
  std::string first(path.substr(0, dot + 1));
  first.append(path[dot + 1] == 'R' ? "RAR" : "rar");
  return first;
}

}  // namespace

// ---- One library handle on the archive -----------------------------------------------------------

class RarReader::Handle {
 public:
  Handle(RarReader& owner, unsigned int mode) : owner_(owner), mode_(mode) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Opens (again) before item 0. `open` receives the library's open data; a comment buffer may be
  // given there by the caller.
  bool open(RAROpenArchiveDataEx& data) {
    close();
    data.ArcName = owner_.archiveName_.data();
    data.ArcNameW = owner_.archiveWide_.data();
    data.OpenMode = mode_;
    data.Callback = &RarReader::DataCallback;
    data.UserData = reinterpret_cast<LPARAM>(&owner_);
    handle_ = underUtf8Locale([&] { return RAROpenArchiveEx(&data); });
    if (data.OpenResult != 0) close();
    solid_ = (data.Flags & ROADF_SOLID) != 0;
    if (handle_ != nullptr) standAt(Stand::kBeforeFirst, -1);
    return handle_ != nullptr;
  }

  bool reopen() {
    RAROpenArchiveDataEx data{};
    return open(data);
  }

  void close() {
    if (handle_ != nullptr) underUtf8Locale([&] { return RARCloseArchive(handle_); });  // result unused
    handle_ = nullptr;
    standAt(Stand::kClosed, -1);
  }

  bool usable() const { return stand_ != Stand::kClosed && stand_ != Stand::kStuck; }
  bool isListHandle() const { return mode_ == RAR_OM_LIST; }
  int32_t position() const { return position_; }
  bool dataPending() const { return stand_ == Stand::kDataAhead; }
  // Moving to the next header costs no decoding: the data ahead is consumed, empty, or skipping it is
  // a seek.
  bool cheapToAdvance() const {
    const bool empty = (header_.Flags & RHDF_DIRECTORY) != 0 || (header_.UnpSize | header_.UnpSizeHigh) == 0;
    return !dataPending() || empty || isListHandle() || !solid_;
  }

  // The next item header, passing the data of the current item first. The continuation header of a
  // file split over volumes, which the extract mode hands out after such a file, is passed as well.
  int32_t readNext() {
    if (!usable()) return ERAR_EOPEN;
    if (dataPending()) {
      const int32_t skipped = process(RAR_SKIP);
      if (skipped != 0) return fail(skipped);
    }
    for (;;) {
      target_[0] = 0;
      header_.RedirName = target_;
      header_.RedirNameSize = kTargetField;
      const int32_t result = underUtf8Locale([&] { return RARReadHeaderEx(handle_, &header_); });
      if (result != 0) return fail(result);
      if ((header_.Flags & RHDF_SPLITBEFORE) == 0) break;
      const int32_t skipped = process(RAR_SKIP);
      if (skipped != 0) return fail(skipped);
    }
    standAt(Stand::kDataAhead, position_ + 1);
    return 0;
  }

  // Decodes the current item's data into the callback. The handle stands after the item when the
  // library succeeded; otherwise somewhere inside it, and only a reopen makes it usable again.
  int32_t test() {
    if (!usable()) return ERAR_EOPEN;
    const int32_t result = process(RAR_TEST);
    standAt(result == 0 ? Stand::kDataConsumed : Stand::kStuck, position_);
    return result;
  }

  // The handle stands somewhere the library cannot go on from: only a reopen helps.
  void markStuck() { standAt(Stand::kStuck, position_); }

  ItemFacts facts() const {
    ItemFacts facts;
    facts.unpackedSize = (uint64_t{header_.UnpSizeHigh} << 32) | header_.UnpSize;
    facts.packedSize = (uint64_t{header_.PackSizeHigh} << 32) | header_.PackSize;
    facts.modified = storesNoDate() ? 0 : (uint64_t{header_.MtimeHigh} << 32) | header_.MtimeLow;
    facts.headerFlags = header_.Flags;
    facts.dictionaryKiB = header_.DictSize;
    facts.redirType = header_.RedirType;
    facts.solid = solid_;
    return facts;
  }
  // A stored DOS time of 0 is no date. The library still reads it as the local time of day 0 of
  // month 0 of 1980, that is 1979-11-30 00:00, whose DOS form it reports; only an exact time of that
  // local midnight (before any DOS date) gives the same.
  bool storesNoDate() const {
    constexpr uint32_t kDosZeroAsRead = 0xFF7E0000;  // (1979 - 1980) << 25 | 11 << 21 | 30 << 16
    return header_.FileTime == 0 || header_.FileTime == kDosZeroAsRead;
  }

  void path(DString& out) const { utf8FromWide(header_.FileNameW, kNameField, out); }
  // The path straight into `out`, which has room for 4 * units bytes (units: pathUnits()); returns
  // its length.
  size_t pathUnits() const { return wcsnlen(header_.FileNameW, kNameField); }
  size_t pathInto(char* out, size_t units) const { return encodeWide(header_.FileNameW, units, out); }
  void target(DString& out) const {
    if (header_.RedirType == 0) return out.clear();
    utf8FromWide(target_, kTargetField, out);
  }

 private:
  int32_t process(int operation) {
    // Skipping in a solid archive decodes: the window the item states is allocated first.
    if (operation == RAR_SKIP && !isListHandle() && solid_ && header_.DictSize > kDictionaryLimitKiB) {
      return ERAR_NO_MEMORY;
    }
    const int32_t result =
        underUtf8Locale([&] { return RARProcessFileW(handle_, operation, nullptr, nullptr); });
    owner_.processResult_ = result;
    return result;
  }

  int32_t fail(int32_t result) {
    markStuck();
    return result;
  }

  // Where the handle stands; every change of it goes through here.
  enum class Stand {
    kClosed,
    kBeforeFirst,   // open, before item 0
    kDataAhead,     // on item `position`, its data ahead
    kDataConsumed,  // on item `position`, its data behind
    kStuck,         // inside data or after a failed read: no further move without a reopen
  };
  void standAt(Stand stand, int32_t position) {
    stand_ = stand;
    position_ = position;
  }

  RarReader& owner_;
  const unsigned int mode_;
  HANDLE handle_ = nullptr;
  Stand stand_ = Stand::kClosed;
  int32_t position_ = -1;  // the item whose header was read last; -1 before the first
  bool solid_ = false;
  // The library packs its records to single bytes; its wide fields must still sit on wchar_t bounds.
  alignas(alignof(wchar_t)) RARHeaderDataEx header_{};
  wchar_t target_[kTargetField] = {};
};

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
    Close();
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
    headersRead_ = 0;
    currentIndex_ = -1;
    itemCount_ = -1;
    atFileData_ = false;
    isOpen_ = true;
    emptySet_ = laterVolumeOfPresentSet();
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

// A later volume of a set whose first volume lies beside it: the set is read through that first
// volume, so this one holds no items of its own and the set is counted once.
bool RarReader::laterVolumeOfPresentSet() const {
  if ((archiveFlags_ & ROADF_VOLUME) == 0 || (archiveFlags_ & ROADF_FIRSTVOLUME) != 0) return false;
  const std::string first = firstVolumeName(archiveName_.str());
  std::optional<DUiString> wide;  // made only where names are wide
  return !first.empty() && first != archiveName_.str() &&
         platform::fileExists(systemFileName(first.c_str(), wide));
}

bool RarReader::Close() {
  try {
    Utf8Scope utf8;
    logText("RarReader::Close...");
    list_.reset();
    data_.reset();
    index_.clear();
    endReached_ = false;
    endResult_ = 0;
    emptySet_ = false;
    isOpen_ = false;
    standingOnItem_ = false;
    logText("RarReader::Close...Done");
    return true;
  } catch (...) {
    logText("Unknown exception in RarReader::Close");
    return false;
  }
}

void RarReader::Rewind() { headersRead_ = 0; }

// ---- The cursor ------------------------------------------------------------------------------

bool RarReader::ReadFileHeader() {
  DFunctionTrace trace("RarReader::ReadFileHeader #",
                       [&](DString& details) { details.appendInt(headersRead_); });
  Utf8Scope utf8;
  const bool ok = isOpen_ && loadItem(headersRead_);
  currentIndex_ = headersRead_;
  ++headersRead_;
  atFileData_ = ok;
  standingOnItem_ = ok;
  logNumber("Result: ", headerResult_);
  logNumber("Flags:  ", current_.headerFlags);
  return ok;
}

bool RarReader::GoToItem(int32_t index) {
  if (index == currentIndex_ && standingOnItem_) return true;
  if (index < 0) index = 0;
  Utf8Scope utf8;
  const bool ok = isOpen_ && loadItem(index);
  currentIndex_ = index;
  headersRead_ = index + 1;
  atFileData_ = ok;
  standingOnItem_ = ok;
  return ok;
}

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
bool RarReader::loadItem(int32_t index) {
  if (emptySet_) {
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
    takeFromIndex(index);
    headerResult_ = 0;
    return true;
  }
  if (endReached_) {
    headerResult_ = endResult_;
    return false;
  }
  // The index is full: read the header on the list handle each time.
  if (!moveHandleTo(*list_, index)) return false;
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
// past the item or cannot move. Headers read at the frontier join the index.
bool RarReader::moveHandleTo(Handle& handle, int32_t index) {
  if (!handle.usable() || handle.position() > index) {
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

bool RarReader::readForward(Handle& handle) {
  headerResult_ = handle.readNext();
  if (headerResult_ != 0) return false;
  if (handle.position() == index_.size()) {
    // Converted straight into the index's pool.
    const size_t units = handle.pathUnits();
    char* room = index_.reserveText(4 * units);
    if (room != nullptr) {
      handle.target(scratchTarget_);
      index_.append(handle.facts(), {room, handle.pathInto(room, units)}, viewOf(scratchTarget_));
    }
  }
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

// ---- Data ----------------------------------------------------------------------------------------

bool RarReader::ExtractToStream(int32_t index, DStreamBase* stream) {
  try {
    Utf8Scope utf8;
    if (!GoToItem(index)) return false;
    atFileData_ = false;
    return deliver(index, stream, 0);
  } catch (...) {
    return false;
  }
}

bool RarReader::ExtractToFile(int32_t index, const char* outputPath) {
  try {
    Utf8Scope utf8;
    if (!GoToItem(index)) return false;
    atFileData_ = false;
    OutputFile output;
    if (!output.create(outputPath)) {
      if (logActive()) gDebugLog->logPair("Unable to create output file", outputPath);
      return false;
    }
    // An unfinished output is removed by its destructor; the path stays as it was.
    return deliver(index, &output, 0) && output.commit(current_.modified);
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
  const ItemFacts facts = index < index_.size() ? index_.facts(index) : current_;
  if (facts.isSymbolicLink() || facts.directory()) return true;
  if (facts.refersToContent()) {
    // A copy or hard link holds the content of an earlier item, which its target names.
    const std::string_view target = index < index_.size() ? index_.target(index) : viewOf(currentTarget_);
    const int32_t source = index_.findEarlier(target, index);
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
  if (!decodable(facts)) return false;
  return deliverDecoded(index, facts, stream);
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
  const uint64_t stated = facts.unpackedSize;
  bool ok;
  {
    TargetStreamScope target(targetStream_, stream);
    streamFailed_ = false;
    bytesDelivered_ = 0;
    ok = data_->test() == 0 && !streamFailed_;
  }
  if (streamFailed_) data_->markStuck();
  return ok && (stated == kUndefinedSize || static_cast<uint64_t>(bytesDelivered_) == stated);
}

// Puts the data handle right before item `index`'s data: forward while it can, else from a reopen.
// A failed read on the way is tried once more from a fresh handle.
bool RarReader::positionData(int32_t index) {
  // The item's own data already behind the handle: only a reopen brings it back.
  const bool consumed = data_->position() == index && !data_->dataPending();
  if (consumed) data_->markStuck();
  if (moveHandleTo(*data_, index)) return true;
  data_->markStuck();
  return moveHandleTo(*data_, index);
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
    case UCM_CHANGEVOLUME:
    case UCM_CHANGEVOLUMEW:
      // The next volume is taken when it lies beside the archive. Answering 0 to the request for a
      // missing one makes the library ask again and again; -1 fails the operation at once.
      return second == RAR_VOL_ASK ? -1 : 0;
    default:
      // Password requests (no password is ever supplied, so encrypted data fails with the
      // library's error) and any message this library version does not know.
      return 0;
  }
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
