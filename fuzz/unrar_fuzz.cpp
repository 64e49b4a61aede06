// The UnRAR library's reading paths alone, built as the module builds it (the same patched copy, the
// same dictionary bound before decoding): the input becomes an archive file, opened once for
// listing (by its wide name, with a comment buffer) and once for extraction (by its byte name). The
// list pass walks every header; the extract pass tests every item whose dictionary is within the
// bound, reading every byte the library delivers.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <unrar/dll.hpp>
#include <vector>

#include "container/rar_reader.h"
#include "fuzz/fuzz_archive_file.h"

namespace {

constexpr int kMaxHeaders = 100000;
constexpr int64_t kDeliveryBound = int64_t{1} << 20;  // small: fuzzing speed is the point
constexpr unsigned kCommentUnits = RarReader::kCommentSize;
constexpr unsigned kTargetUnits = 2048;

struct Delivery {
  int64_t bytes = 0;
};

// Every delivered byte is read (the sanitizers check each buffer whole), in large copies: a loop
// over the bytes here, instrumented, would cost more than the decoding.
void readWhole(const uint8_t* data, size_t count) {
  static uint8_t sink[1 << 16];
  for (size_t done = 0; done < count; done += sizeof sink) {
    std::memcpy(sink, data + done, std::min(sizeof sink, count - done));
  }
}

int CALLBACK onLibraryCall(UINT message, LPARAM user, LPARAM first, LPARAM second) {
  auto& delivery = *reinterpret_cast<Delivery*>(user);
  switch (message) {
    case UCM_PROCESSDATA:
      readWhole(reinterpret_cast<const uint8_t*>(first), static_cast<size_t>(second));
      delivery.bytes += second;
      return delivery.bytes > kDeliveryBound ? -1 : 0;
    case UCM_CHANGEVOLUME:
    case UCM_CHANGEVOLUMEW:
      return second == RAR_VOL_ASK ? -1 : 0;  // no later volume lies beside the input
    default:
      return -1;  // passwords: none is supplied
  }
}

// The operation for the current item, or -1 to stop: as the module, no item whose dictionary is
// beyond the bound is decoded, and in a solid archive skipping one decodes it too.
int operationFor(unsigned mode, bool solid, const RARHeaderDataEx& header) {
  if (mode != RAR_OM_EXTRACT) return RAR_SKIP;
  if (header.DictSize <= RarReader::kDictionaryLimitKiB) return RAR_TEST;
  return solid ? -1 : RAR_SKIP;
}

// The library's name and buffer arguments, made once: filling them anew for every input costs more
// than a small archive's walk.
struct Arguments {
  std::string archive = fuzzsupport::files().archive;
  std::wstring archiveWide{archive.begin(), archive.end()};
  std::vector<wchar_t> comment = std::vector<wchar_t>(kCommentUnits);
  std::vector<wchar_t> target = std::vector<wchar_t>(kTargetUnits);
};

Arguments& arguments() {
  static Arguments* a = new Arguments;
  return *a;
}

void walk(unsigned mode) {
  Arguments& args = arguments();
  Delivery delivery;
  RAROpenArchiveDataEx open{};
  if (mode == RAR_OM_LIST) {
    open.ArcNameW = args.archiveWide.data();
    open.CmtBufW = args.comment.data();
    open.CmtBufSize = kCommentUnits;
  } else {
    open.ArcName = args.archive.data();
  }
  open.OpenMode = mode;
  open.Callback = &onLibraryCall;
  open.UserData = reinterpret_cast<LPARAM>(&delivery);
  HANDLE handle = RAROpenArchiveEx(&open);
  if (handle == nullptr) return;
  const bool solid = (open.Flags & ROADF_SOLID) != 0;
  RARHeaderDataEx header{};
  for (int n = 0; n < kMaxHeaders; ++n) {
    header.RedirName = args.target.data();
    header.RedirNameSize = kTargetUnits;
    if (RARReadHeaderEx(handle, &header) != 0) break;
    const int operation = operationFor(mode, solid, header);
    // A failed item leaves the handle inside it; the module reopens instead of reading on.
    if (operation < 0 || RARProcessFileW(handle, operation, nullptr, nullptr) != 0) break;
  }
  RARCloseArchive(handle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Names stored without the Unicode flag are read through the character locale, as in the module.
  std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzsupport::writeArchive(data, size)) return 0;
  walk(RAR_OM_LIST);
  walk(RAR_OM_EXTRACT);
  return 0;
}
