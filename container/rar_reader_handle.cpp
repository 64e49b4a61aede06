#include "container/rar_reader_handle.h"

#include <cwchar>
#include <new>

#include "container/rar_reader_text.h"
#include "foundation/conversion.h"

static_assert(std::is_same_v<decltype(&RarReader::DataCallback), UNRARCALLBACK>,
              "DataCallback must have the library's callback type");

const char* damageWords(int32_t result, bool onHeader) {
  switch (result) {
    case ERAR_BAD_DATA:
      return onHeader ? kCorruptHeaderWords : "checksum error";
    case ERAR_BAD_ARCHIVE:
      return "The archive is damaged";
    case ERAR_UNKNOWN_FORMAT:
      return "Unknown archive format";
    case ERAR_EREAD:
      return "Read error";
    default:
      return nullptr;
  }
}

const char* libraryCodeName(int32_t result) {
  switch (result) {
    case ERAR_BAD_DATA:
      return "ERAR_BAD_DATA";
    case ERAR_UNKNOWN_FORMAT:
      return "ERAR_UNKNOWN_FORMAT";
    case ERAR_EREAD:
      return "ERAR_EREAD";
    case ERAR_MISSING_PASSWORD:
      return "ERAR_MISSING_PASSWORD";
    case ERAR_BAD_PASSWORD:
      return "ERAR_BAD_PASSWORD";
    default:
      return nullptr;
  }
}

bool RarReader::Handle::open(RAROpenArchiveDataEx& data) {
  close();
  data.ArcName = owner_.archiveName_.data();
  data.ArcNameW = owner_.archiveWide_.data();
  data.OpenMode = mode_;
  data.Callback = &RarReader::DataCallback;
  data.UserData = reinterpret_cast<LPARAM>(&owner_);
  handle_ = underUtf8Locale([&] { return RAROpenArchiveEx(&data); });
  ++owner_.libraryOpens_;
  header_.ArcNameW[0] = 0;
  if (data.OpenResult != 0) close();
  solid_ = (data.Flags & ROADF_SOLID) != 0;
  if (handle_ != nullptr) standAt(Stand::kBeforeFirst, -1);
  return handle_ != nullptr;
}

bool RarReader::Handle::reopen() {
  RAROpenArchiveDataEx data{};
  return open(data);
}

void RarReader::Handle::close() {
  if (handle_ != nullptr) underUtf8Locale([&] { return RARCloseArchive(handle_); });  // result unused
  handle_ = nullptr;
  standAt(Stand::kClosed, -1);
}

bool RarReader::Handle::cheapToAdvance() const {
  const bool empty = (header_.Flags & RHDF_DIRECTORY) != 0 || (header_.UnpSize | header_.UnpSizeHigh) == 0;
  return !dataPending() || empty || isListHandle() || !solid_;
}

int32_t RarReader::Handle::readNext() {
  failedOnHeader_ = false;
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
    noteWhatTheReadPassed();
    if (result != 0) {
      failedOnHeader_ = true;
      return fail(result);
    }
    if ((header_.Flags & RHDF_SPLITBEFORE) == 0) break;
    passedContinuation_ += (uint64_t{header_.PackSizeHigh} << 32) | header_.PackSize;
    const int32_t skipped = process(RAR_SKIP);
    if (skipped != 0) return fail(skipped);
  }
  standAt(Stand::kDataAhead, position_ + 1);
  notePlace();
  return 0;
}

// What the library found on the way to the header it read: damage, and the continuation parts the
// list mode passes without returning them (the extract mode returns them, and readNext passes them).
void RarReader::Handle::noteWhatTheReadPassed() {
  unsigned int damage = 0;
  RARGetHeaderDamage(handle_, &damage);  // neither call can fail on an open handle
  damage_ |= damage;
  long long passed = 0;
  RARGetPassedSplitSize(handle_, &passed);
  passedContinuation_ += static_cast<uint64_t>(passed);
}

// Where the header just read begins. Without a place (a volume name cut to the library's field, no
// memory for a new volume's name) the item is only reached by reading forward.
void RarReader::Handle::notePlace() {
  place_ = {};
  long long offset = 0;
  if (RARGetHeaderPos(handle_, &offset) != 0) return;
  try {
    const uint32_t volume = owner_.volumeOrdinal(header_.ArcNameW, sizeof header_.ArcNameW / sizeof(wchar_t));
    if (volume != kNoVolume) place_ = {static_cast<uint64_t>(offset), volume};
  } catch (const std::bad_alloc&) {
  }
}

bool RarReader::Handle::seekTo(int32_t index, const HeaderPlace& place) {
  const wchar_t* volume = owner_.volumeName(place.volume);
  if (volume == nullptr || !place.known()) return false;
  // A stuck handle needs no reopen: the seek resets what the library's read had left.
  if (handle_ == nullptr && !reopen()) return false;
  const int32_t result =
      underUtf8Locale([&] { return RARSeekHeader(handle_, volume, static_cast<long long>(place.offset)); });
  if (result != 0) {
    markStuck();
    return false;
  }
  standAt(Stand::kBeforeFirst, index - 1);
  return true;
}

int32_t RarReader::Handle::test() {
  if (!usable()) return ERAR_EOPEN;
  const int32_t result = process(RAR_TEST);
  standAt(result == 0 ? Stand::kDataConsumed : Stand::kStuck, position_);
  return result;
}

int32_t RarReader::Handle::process(int operation) {
  // Skipping in a solid archive decodes: the window the item states is allocated first.
  if (operation == RAR_SKIP && !isListHandle() && solid_ && header_.DictSize > kDictionaryLimitKiB) {
    return ERAR_NO_MEMORY;
  }
  const int32_t result =
      underUtf8Locale([&] { return RARProcessFileW(handle_, operation, nullptr, nullptr); });
  owner_.processResult_ = result;
  return result;
}

ItemFacts RarReader::Handle::facts() const {
  ItemFacts facts;
  facts.unpackedSize = (uint64_t{header_.UnpSizeHigh} << 32) | header_.UnpSize;
  facts.packedSize = (uint64_t{header_.PackSizeHigh} << 32) | header_.PackSize;
  facts.modified = storesNoDate() ? 0 : (uint64_t{header_.MtimeHigh} << 32) | header_.MtimeLow;
  facts.headerFlags = header_.Flags;
  facts.dictionaryKiB = header_.DictSize;
  facts.redirType = header_.RedirType;
  facts.solid = solid_;
  facts.place = place_;
  facts.kind = kind();
  return facts;
}

// A redirection says what it is; without one a RAR 1.5-4 Unix link (other than those of host
// "Unix" itself, which the library already turns into a redirection) is told by its mode.
uint8_t RarReader::Handle::kind() const {
  constexpr uint32_t kUnixTypeMask = 0170000;
  constexpr uint32_t kUnixSymbolicLink = 0120000;
  switch (header_.RedirType) {
    case 1:  // a Unix symbolic link
    case 2:  // a Windows symbolic link
      return QVX_ITEM_KIND_SYMBOLIC_LINK;
    case 3:
      return QVX_ITEM_KIND_JUNCTION;
    case 4:
      return QVX_ITEM_KIND_HARD_LINK;
    case 5:
      return QVX_ITEM_KIND_FILE_COPY;
    default:
      break;
  }
  if (header_.HostOS == kHostUnix && (header_.FileAttr & kUnixTypeMask) == kUnixSymbolicLink) {
    return QVX_ITEM_KIND_SYMBOLIC_LINK;
  }
  return (header_.Flags & RHDF_DIRECTORY) != 0 ? QVX_ITEM_KIND_FOLDER : QVX_ITEM_KIND_FILE;
}

// A stored DOS time of 0 is no date. The library still reads it as the local time of day 0 of month 0
// of 1980, that is 1979-11-30 00:00, whose DOS form it reports; only an exact time of that local
// midnight (before any DOS date) gives the same.
bool RarReader::Handle::storesNoDate() const {
  constexpr uint32_t kDosZeroAsRead = 0xFF7E0000;  // (1979 - 1980) << 25 | 11 << 21 | 30 << 16
  return header_.FileTime == 0 || header_.FileTime == kDosZeroAsRead;
}

void RarReader::Handle::path(DString& out) const { utf8FromWide(header_.FileNameW, kNameField, out); }

size_t RarReader::Handle::pathUnits() const { return wcsnlen(header_.FileNameW, kNameField); }

size_t RarReader::Handle::pathInto(char* out, size_t units) const {
  return encodeWideUtf8(header_.FileNameW, units, out);
}

void RarReader::Handle::volumeName(DString& out) const {
  if (header_.ArcNameW[0] == 0) {
    out.assign(owner_.archiveName_.str());
    return;
  }
  utf8FromWide(header_.ArcNameW, sizeof header_.ArcNameW / sizeof(wchar_t), out);
}

void RarReader::Handle::target(DString& out) const {
  if (header_.RedirType == 0) return out.clear();
  utf8FromWide(target_, kTargetField, out);
}
