// The module through its entry points on an arbitrary archive: the input becomes this process's
// archive file; a container with the list flag is created, walked, asked for item information by
// 0, the last index, last + 1, -1 and a large index, every item is extracted to a host stream that
// refuses past a bound, one item to a file, the list page too, and the container is destroyed.
//
// With FUZZ_CALL_SEQUENCE the input starts with a count n and n bytes of calls (random indexes,
// extraction twice, walk restarts); the archive is the rest.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_archive_file.h"
#include "hostkit/host_stream.h"
#include "qvx_parser.h"
#include "tests/support/linked_module.h"

namespace {

constexpr int64_t kStreamBound = int64_t{1} << 20;  // small: fuzzing speed is the point

const ViewerInfo& api() { return testsupport::linkedModule(); }

using fuzzsupport::files;
using fuzzsupport::writeArchive;

// A host stream that takes up to the bound and refuses the rest.
class CountingStream final : public hostkit::HostStreamBase {
 public:
  int64_t received = 0;

 private:
  int32_t write(const void* data, int64_t count) override {
    if (count < 0 || (count > 0 && data == nullptr) || received + count > kStreamBound) return -1;
    received += count;
    return static_cast<int32_t>(count);
  }
  int64_t length() const override { return received; }
};

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

void checkResult(int32_t rc, const char* what) { check(rc == 0 || rc == -1, what); }

// Whether the record was last filled by a successful item call (not by getContainerInfo or a
// failure): only then does its size describe the item an extraction delivers.
bool recordNamesItem = false;

int32_t itemCall(int32_t rc, const char* what) {
  checkResult(rc, what);
  recordNamesItem = rc == 0;
  return rc;
}

int32_t toStream(void* handle, ItemInfoEx& record) {
  CountingStream stream;
  const int32_t rc = api().extractToStream(handle, &record.info, stream.handle(), 0, 0);
  checkResult(rc, "extractToStream result");
  check(stream.received <= kStreamBound, "stream bound");
  // Links state their target's length and deliver no data of their own; nothing delivers more.
  if (rc == 0 && recordNamesItem && record.info.size64 >= 0 && stream.received > record.info.size64) {
    std::fprintf(stderr, "item '%s' (index %d) states %lld bytes, delivered %lld\n", record.info.itemName,
                 record.info.index32, static_cast<long long>(record.info.size64),
                 static_cast<long long>(stream.received));
  }
  if (rc == 0 && recordNamesItem && record.info.size64 >= 0) {
    check(stream.received <= record.info.size64,
          "a successful extraction delivers no more than the stated size");
  }
  return rc;
}

int32_t toFile(void* handle, ItemInfoEx& record) {
  const int32_t rc = api().extractToFile(handle, &record.info, files().output.c_str());
  checkResult(rc, "extractToFile result");
  if (rc != 0) check(access(files().output.c_str(), F_OK) != 0, "a failed extraction leaves nothing");
  unlink(files().output.c_str());
  rmdir(files().output.c_str());
  return rc;
}

int32_t infoAt(void* handle, int64_t index, ItemInfoEx& record) {
  qvxInitItemInfoEx(&record);
  const int32_t rc = itemCall(api().getInfoByIndex(handle, static_cast<int32_t>(index), &record.info),
                              "getInfoByIndex result");
  if (rc == 0) check(record.info.itemName[QVX_ITEMINFO_NAME_SIZE - 1] == 0, "itemName terminated");
  return rc;
}

void* create() {
  InputDescriptor input{};
  input.name = files().archive.c_str();
  input.structSize = sizeof input;
  input.hostCallbackA = reinterpret_cast<const void*>(&api);
  input.hostCallbackB = reinterpret_cast<const void*>(&create);
  ContainerParams params{};
  params.size = sizeof params;
  params.input = &input;
  params.fieldFlags = QVX_WANT_FILE_LIST;
  return api().makeViewer2(&params);
}

ItemInfoEx& record() {
  static ItemInfoEx* r = new ItemInfoEx;
  return *r;
}

void wholeJob(void* handle) {
  ItemInfoEx& r = record();
  qvxInitItemInfoEx(&r);
  api().getContainerInfo(handle, &r.info);
  recordNamesItem = false;
  int64_t walked = 0;
  for (int32_t rc = api().getFirst(handle, &r.info); rc == 0 && walked < 100000;
       rc = api().getNext(handle, &r.info)) {
    ++walked;
  }
  int64_t count = 0;
  while (count < 100000 && infoAt(handle, count, r) == 0) ++count;
  for (int64_t index : {int64_t{0}, count - 1, count, count + 1, int64_t{-1}, int64_t{0x7FFFFFF0}}) {
    infoAt(handle, index, r);
  }
  for (int64_t index = 0; index < count; ++index) {
    if (infoAt(handle, index, r) == 0) toStream(handle, r);
  }
  if (count > 0 && infoAt(handle, 0, r) == 0) toFile(handle, r);
  if (count > 0 && infoAt(handle, count - 1, r) == 0) toFile(handle, r);  // the list page
}

// Calls taken from the input: each byte's low 3 bits pick the call, the rest an index.
void callSequence(void* handle, const uint8_t* calls, size_t n) {
  ItemInfoEx& r = record();
  qvxInitItemInfoEx(&r);
  recordNamesItem = false;
  for (size_t i = 0; i < n; ++i) {
    const int64_t index = (calls[i] >> 3) == 31 ? -1 : (calls[i] >> 3) == 30 ? 0x7FFFFFF0 : calls[i] >> 3;
    switch (calls[i] & 7) {
      case 0:
        checkResult(api().getFirst(handle, &r.info), "getFirst result");
        break;
      case 1:
        checkResult(api().getNext(handle, &r.info), "getNext result");
        break;
      case 2:
        infoAt(handle, index, r);
        break;
      case 3:
        toStream(handle, r);
        break;
      case 4:
        toFile(handle, r);
        break;
      case 5:
        api().getContainerInfo(handle, &r.info);
        recordNamesItem = false;  // the container's own record names no item
        break;
      case 6:
        toStream(handle, r);
        toStream(handle, r);
        break;
      case 7:
        checkResult(api().getInfoByName(handle, "a.txt", &r.info), "getInfoByName result");
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* calls = nullptr;
  size_t callCount = 0;
#ifdef FUZZ_CALL_SEQUENCE
  if (size == 0) return 0;
  callCount = std::min<size_t>(data[0] & 63, size - 1);
  calls = data + 1;
  data += 1 + callCount;
  size -= 1 + callCount;
#endif
  if (!writeArchive(data, size)) return 0;
  void* handle = create();
  if (handle == nullptr) return 0;
  if (calls != nullptr && callCount > 0) {
    callSequence(handle, calls, callCount);
  } else {
    wholeJob(handle);
  }
  api().destroy(handle);
  return 0;
}
