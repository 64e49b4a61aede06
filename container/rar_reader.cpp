#include "container/rar_reader.h"

#include <charconv>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "container/item_record.h"
#include "foundation/debug_log.h"
#include "foundation/dfile.h"
#include "platform/platform.h"
#include "platform/unrar_support.h"
// The library's header needs the system's types first on Windows: kept in this order.
// clang-format off
#include "platform/unrar_system_types.h"
#include <unrar/dll.hpp>
#include <unrar/version.hpp>
// clang-format on

// The library's records, kept out of the header so that only this file sees the library.
struct RarReader::LibraryRecords {
  RAROpenArchiveDataEx openData;
  RARHeaderDataEx header;
  std::vector<wchar_t> archiveNameWide;  // ArcNameW points here
};

static_assert(sizeof(wchar_t) == 4 || sizeof(wchar_t) == 2, "the library's wide text is UTF-32 or UTF-16");
static_assert(std::is_same_v<decltype(&RarReader::DataCallback), UNRARCALLBACK>,
              "DataCallback must have the library's callback type");

namespace {

// ---- The one adapter between the module's UTF-16 and the library's wchar_t ----------------------

// Library text to UTF-16. Code points above the BMP are split into a pair. Names of archives made on
// Windows can already hold UTF-16 surrogate pairs inside wchar_t; those units pass through as they
// are, which keeps the pair intact instead of encoding each half again.
void utf16FromWide(const wchar_t* wide, DUiString& out) {
  out.clear();
  if (wide == nullptr) return;
  const int64_t count = static_cast<int64_t>(std::wcslen(wide));
  // Written in place: a code point takes two units at most.
  if (out.maxLength() < 2 * count) out.grow(2 * count + 1, 0);
  char16_t* units = out.data();
  int64_t n = 0;
  for (int64_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint32_t>(wide[i]);
    if (sizeof(wchar_t) == 2 || c <= 0xFFFF) {
      units[n++] = static_cast<char16_t>(c);
    } else if (c <= 0x10FFFF) {
      units[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units[n++] = u'\uFFFD';
    }
  }
  out.setLength(n);
}

// UTF-16 to library text: a valid pair becomes one code point, a lone surrogate stays a unit.
std::vector<wchar_t> wideFromUtf16(const char16_t* units) {
  std::vector<wchar_t> wide;
  for (; units != nullptr && *units != 0; ++units) {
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

std::vector<wchar_t> wideFromUtf8(const char* text) {
  DUiString utf16;
  utf16.assignUtf8(text);
  return wideFromUtf16(utf16.str());
}

// ---- Library calls -------------------------------------------------------------------------------

// The library decodes names stored without the Unicode flag, and converts paths, with the thread's
// multibyte locale: every call runs under UTF-8.
template <class Call>
auto underUtf8Locale(Call&& call) {
  platform::ScopedUtf8CharacterLocale utf8;
  return call();
}

// The library derives a header's DOS time with a non-reentrant local-time conversion, so header
// reads of all readers in the process take turns.
platform::Lock& headerReadLock() {
  static platform::Lock lock;
  return lock;
}

void appendDecimal(DString& out, int64_t value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr - text);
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

}  // namespace

RarReader::RarReader() : records_(new LibraryRecords{}) {}

RarReader::~RarReader() {
  if (isOpen_) Close();
  signature_ = 0;
}

uint32_t RarReader::archiveFlags() const { return records_->openData.Flags; }
bool RarReader::isLinkItem() const { return records_->header.RedirType != 0; }
uint32_t RarReader::headerFlags() const { return records_->header.Flags; }
uint32_t RarReader::fileTime() const { return records_->header.FileTime; }

uint64_t RarReader::unpackedSize() const {
  return (uint64_t{records_->header.UnpSizeHigh} << 32) | records_->header.UnpSize;
}

uint64_t RarReader::packedSize() const {
  return (uint64_t{records_->header.PackSizeHigh} << 32) | records_->header.PackSize;
}

const DString& RarReader::itemPathUtf8() const {
  if (!itemPathUtf8Current_) {
    itemPathUtf8_.assignUiString(itemPath_.str(), itemPath_.length());
    itemPathUtf8Current_ = true;
  }
  return itemPathUtf8_;
}

DString RarReader::directoryPart(const char* outputPath) {
  DString directory;
  if (outputPath == nullptr) return directory;
  const char* separator = nullptr;
  for (const char* p = outputPath; *p != 0; ++p) {
    if (*p == '/' || *p == '\\') separator = p;
  }
  if (separator == nullptr) {
    directory.assign(outputPath);
  } else if (separator - outputPath == 2 && outputPath[1] == ':') {
    directory.append(outputPath, 3);  // "C:\" keeps its separator: it names the drive's root
  } else {
    directory.append(outputPath, separator - outputPath);
  }
  return directory;
}

bool RarReader::Open(const char* archivePath, const InputDescriptor& input) {
  isOpen_ = false;
  const int64_t size = inputSize(input);
  DFunctionTrace trace("RarReader::Open", [&](DString& details) {
    details.append(archivePath);
    details.appendChar(' ');
    appendDecimal(details, size);
  });
  try {
    closeHandle();
    archiveNameW_.assignUtf8(archivePath);
    archiveName_.assign(archivePath);

    LibraryRecords& records = *records_;
    records.archiveNameWide = wideFromUtf16(archiveNameW_.str());
    std::memset(comment_, 0, sizeof comment_);
    RAROpenArchiveDataEx& open = records.openData;
    std::memset(&open, 0, sizeof open);
    open.ArcName = archiveName_.data();
    open.ArcNameW = records.archiveNameWide.data();
    open.OpenMode = RAR_OM_EXTRACT;
    open.CmtBuf = comment_;
    open.CmtBufSize = kCommentSize;
    open.Callback = &RarReader::DataCallback;
    open.UserData = reinterpret_cast<LPARAM>(this);

    if (!reopen()) {
      logNumber("Unable to open archive, error = ", open.OpenResult);
      return false;
    }
    logNumber("Archive flags: ", open.Flags);
    headersRead_ = 0;
    currentIndex_ = -1;
    itemCount_ = -1;
    atFileData_ = false;
    isOpen_ = true;
    if (open.Flags & ROADF_ENCHEADERS) headersEncrypted_ = true;
    return true;
  } catch (...) {
    logText("Unknown error in RarReader::Open");
    return false;
  }
}

void RarReader::closeHandle() {
  if (handle_ != nullptr) underUtf8Locale([&] { return RARCloseArchive(handle_); });  // result unused
  handle_ = nullptr;
}

bool RarReader::reopen() {
  closeHandle();
  RAROpenArchiveDataEx& open = records_->openData;
  handle_ = underUtf8Locale([&] { return RAROpenArchiveEx(&open); });
  // A comment that fills the buffer is cut without a terminator.
  comment_[kCommentSize - 1] = 0;
  if (open.OpenResult != 0) closeHandle();
  dataPending_ = false;
  standingOnItem_ = false;
  stuck_ = false;
  return handle_ != nullptr;
}

bool RarReader::Close() {
  try {
    logText("RarReader::Close...");
    closeHandle();
    isOpen_ = false;
    dataPending_ = false;
    standingOnItem_ = false;
    logText("RarReader::Close...Done");
    return true;
  } catch (...) {
    logText("Unknown exception in RarReader::Close");
    return false;
  }
}

void RarReader::Rewind() {
  if (headersRead_ > 0) reopen();
  headersRead_ = 0;
}

bool RarReader::processCurrent(int operation, wchar_t* destPath, wchar_t* destName) {
  atFileData_ = false;
  dataPending_ = false;
  bytesDelivered_ = 0;
  if (handle_ == nullptr) return false;
  processResult_ = underUtf8Locale([&] { return RARProcessFileW(handle_, operation, destPath, destName); });
  return processResult_ == 0;
}

// After a failed skip, test or extraction the library's handle stands somewhere inside the item's
// data, where the next header read would fail or end the archive early. Reopening and reading forward
// to the same item puts the handle back before that item's data; its data counts as consumed.
bool RarReader::recoverPosition() {
  const int32_t target = currentIndex_;
  struct RecoveringScope {
    bool& flag;
    explicit RecoveringScope(bool& f) : flag(f) { flag = true; }
    ~RecoveringScope() { flag = false; }
  } recovering(recovering_);
  Rewind();
  bool reached = handle_ != nullptr;
  while (reached && headersRead_ <= target) reached = ReadFileHeader();
  atFileData_ = false;
  return reached && currentIndex_ == target;
}

void RarReader::afterFailedProcessing() {
  const int32_t failedResult = processResult_;  // the recovery's own skips must not hide it
  if (recovering_ || !recoverPosition()) stuck_ = true;
  processResult_ = failedResult;
}

bool RarReader::skipPendingData() {
  if (processCurrent(RAR_SKIP, nullptr, nullptr)) return true;
  afterFailedProcessing();
  // Back before the item's data: one more try. An item that cannot be passed even so ends the walk.
  if (!stuck_ && !processCurrent(RAR_SKIP, nullptr, nullptr)) stuck_ = true;
  return !stuck_;
}

bool RarReader::ReadFileHeader() {
  DFunctionTrace trace("RarReader::ReadFileHeader #",
                       [&](DString& details) { details.appendInt(headersRead_); });
  if (handle_ == nullptr) {
    standingOnItem_ = false;
    return false;
  }
  if (dataPending_) skipPendingData();
  RARHeaderDataEx& header = records_->header;
  if (stuck_) {
    headerResult_ = processResult_ != 0 ? processResult_ : ERAR_UNKNOWN;
  } else {
    headerResult_ = readItemHeader();
  }
  const bool ok = headerResult_ == 0;
  currentIndex_ = headersRead_;
  itemEncrypted_ = (header.Flags & RHDF_ENCRYPTED) != 0;
  skipItem_ = (header.Flags & RHDF_DIRECTORY) != 0 && header.UnpSize == 0;
  ++headersRead_;
  atFileData_ = ok;
  dataPending_ = ok;
  standingOnItem_ = ok;
  utf16FromWide(header.FileNameW, itemPath_);
  itemPathUtf8Current_ = false;
  logNumber("Result: ", headerResult_);
  logNumber("Flags:  ", header.Flags);
  return ok;
}

// The next header that starts an item. After a skip of a file that goes on in the next volume the
// library hands out the header of its continuation there; that part is no item of its own and is
// passed, so that a split file is one item however the reader moved over it.
int32_t RarReader::readItemHeader() {
  RARHeaderDataEx& header = records_->header;
  for (;;) {
    int32_t result;
    {
      std::lock_guard<platform::Lock> serialised(headerReadLock());
      result = underUtf8Locale([&] { return RARReadHeaderEx(handle_, &header); });
    }
    if (result != 0 || (header.Flags & RHDF_SPLITBEFORE) == 0) return result;
    if (!processCurrent(RAR_SKIP, nullptr, nullptr)) {
      stuck_ = true;
      return processResult_;
    }
  }
}

bool RarReader::GoToItem(int32_t index) {
  if (index == currentIndex_ && standingOnItem_) return true;
  if (index < headersRead_ || headersRead_ == 0) {
    Rewind();
    if (!ReadFileHeader()) return false;
  }
  while (currentIndex_ < index) {
    if (!ReadFileHeader()) return false;
  }
  return true;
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
  Rewind();
  if (!ReadFileHeader()) {
    logText("Rewind failed, count=0");
    return 0;
  }
  itemCount_ = 1;
  while (ReadFileHeader()) {
    ++itemCount_;
    // An item that cannot be passed (continued in a missing volume, undecodable in a solid
    // archive) ends the count; what was counted stays, and the reader stays on that item.
    if (!skipPendingData()) return itemCount_;
  }
  Rewind();
  ReadFileHeader();
  return itemCount_;
}

bool RarReader::ExtractToStream(int32_t index, DStreamBase* stream) {
  try {
    if (!GoToItem(index)) return false;
    if (!atFileData_) {
      logText("Not positioned at file data");
      return false;
    }
    return testInto(stream);
  } catch (...) {
    return false;
  }
}

bool RarReader::testInto(DStreamBase* stream) {
  bool ok;
  {
    TargetStreamScope target(targetStream_, stream);
    streamFailed_ = false;
    ok = processCurrent(RAR_TEST, nullptr, nullptr) && !streamFailed_ && deliveredWholeItem();
  }
  if (!ok) afterFailedProcessing();
  return ok;
}

bool RarReader::ExtractToFile(int32_t index, const char* outputPath) {
  try {
    if (!GoToItem(index)) return false;
    if (!atFileData_) {
      logText("Not positioned at file data");
      return false;
    }
    if (isLinkItem()) return extractLinkAsRegularFile(outputPath);
    DString directory = directoryPart(outputPath);
    std::vector<wchar_t> destPath = wideFromUtf8(directory.str());
    std::vector<wchar_t> destName = wideFromUtf8(outputPath);
    if (!processCurrent(RAR_EXTRACT, destPath.data(), destName.data())) {
      afterFailedProcessing();
      return false;
    }
    if (!deliveredWholeItem()) {
      // The library wrote what it decoded; it is not the item, and no output is left of a failure.
      removeNamedFile(outputPath);
      afterFailedProcessing();
      return false;
    }
    // The archive's mode bits are applied by the library; a setuid or setgid program, or a sticky
    // directory, must not come out of an indexed archive.
    return platform::clearSpecialModeBits(outputPath);
  } catch (...) {
    return false;
  }
}

// The library checks no header checksum of its own accord: a damaged size or flag field can make it
// answer success for data that is not the item (nothing, a part, or more). A regular item whose
// decoded bytes differ from its stated size is no success (a directory states 0). Links carry no
// data of their own, and a size the archive left undefined cannot be compared.
bool RarReader::deliveredWholeItem() const {
  constexpr uint64_t kUndefinedSize = 0x7FFFFFFF7FFFFFFFull;
  if (isLinkItem() || unpackedSize() == kUndefinedSize) return true;
  return static_cast<uint64_t>(bytesDelivered_) == unpackedSize();
}

// The library would create the link the archive describes (possibly pointing outside the output
// directory). The output is instead a regular file holding what the stream form delivers.
bool RarReader::extractLinkAsRegularFile(const char* outputPath) {
  DFile output;
  output.quiet = true;
  output.openOptions.noFollow = true;
  if (output.open(outputPath, DFile::Write | DFile::Create | DFile::Truncate) != 0) {
    // The data still has to be consumed, as for any extraction.
    testInto(nullptr);
    return false;
  }
  const bool ok = testInto(&output);
  output.close();
  if (!ok) removeNamedFile(outputPath);  // no half-made output
  return ok;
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
      // The reader never supplies another volume. Answering 0 to the request for a missing one
      // makes the library ask again and again; -1 fails the operation at once.
      return second == RAR_VOL_ASK ? -1 : 0;
    default:
      // Password requests (no password is ever supplied, so encrypted data fails with the
      // library's error) and any message this library version does not know.
      return 0;
  }
}

// Answers -1, which stops the library, when the stream refuses the data: an extraction that lost
// data must not be reported as success. Nothing may unwind through the library.
int RarReader::deliverData(const void* data, int64_t count) {
  bytesDelivered_ += count;
  if (targetStream_ == nullptr) return 0;
  try {
    if (writeThroughTable(*targetStream_, data, count) >= 0) return 0;
  } catch (...) {
  }
  streamFailed_ = true;
  return -1;
}
