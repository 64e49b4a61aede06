// The UnRAR library's reading paths alone, built as the module builds it (the same patched copy, the
// same dictionary bound before decoding): the input becomes an archive file, opened once for
// listing (by its wide name, with a comment buffer) and once for extraction (by its byte name). The
// list pass walks every header; the extract pass tests every item whose dictionary is within the
// bound, reading every byte the library delivers.
#include <clocale>
#include <cstdint>
#include <unrar/dll.hpp>
#include <vector>

#include "container/rar_reader.h"
#include "fuzz/fuzz_archive_file.h"

namespace {

constexpr int kMaxHeaders = 100000;
constexpr int64_t kDeliveryBound = int64_t{64} << 20;  // a decompression bomb stops here
constexpr unsigned kCommentUnits = RarReader::kCommentSize;
constexpr unsigned kTargetUnits = 2048;

struct Delivery {
  int64_t bytes = 0;
  uint8_t sum = 0;  // every byte read, so that the sanitizers see each delivered buffer whole
};

int CALLBACK onLibraryCall(UINT message, LPARAM user, LPARAM first, LPARAM second) {
  auto& delivery = *reinterpret_cast<Delivery*>(user);
  switch (message) {
    case UCM_PROCESSDATA: {
      const auto* bytes = reinterpret_cast<const uint8_t*>(first);
      for (LPARAM i = 0; i < second; ++i) delivery.sum = static_cast<uint8_t>(delivery.sum + bytes[i]);
      delivery.bytes += second;
      return delivery.bytes > kDeliveryBound ? -1 : 0;
    }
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

void walk(unsigned mode) {
  Delivery delivery;
  std::vector<wchar_t> comment(kCommentUnits);
  std::vector<wchar_t> archiveWide(fuzzsupport::files().archive.begin(), fuzzsupport::files().archive.end());
  archiveWide.push_back(0);
  RAROpenArchiveDataEx open{};
  std::string archive = fuzzsupport::files().archive;
  if (mode == RAR_OM_LIST) {
    open.ArcNameW = archiveWide.data();
    open.CmtBufW = comment.data();
    open.CmtBufSize = kCommentUnits;
  } else {
    open.ArcName = archive.data();
  }
  open.OpenMode = mode;
  open.Callback = &onLibraryCall;
  open.UserData = reinterpret_cast<LPARAM>(&delivery);
  HANDLE handle = RAROpenArchiveEx(&open);
  if (handle == nullptr) return;
  const bool solid = (open.Flags & ROADF_SOLID) != 0;
  std::vector<wchar_t> target(kTargetUnits);
  RARHeaderDataEx header{};
  for (int n = 0; n < kMaxHeaders; ++n) {
    header.RedirName = target.data();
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
