/*
 * Drives one archive through the module's entry points and records what came back instead of
 * judging it, so a test can compare or print the result. After creating a container it walks the
 * items in sequence, extracts them by index to a counting stream and, if asked, to files, then
 * tries odd indices and destroys the container. Every entry point is called through one wrapper,
 * so an exception becomes a recorded entry and the job goes on to the destroy call.
 */
#include "tests/support/module_job.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/fnv1a.h"
#include "hostkit/host_input.h"
#include "hostkit/host_stream.h"

namespace testjob {

namespace {

// A host stream that keeps a count, a hash and the first bytes.
class CountingStream final : public hostkit::HostStreamBase {
 public:
  explicit CountingStream(const JobOptions& options) : options_(options) {}
  int64_t bytes = 0;
  uint64_t hash = kFnv1aOffsetBasis;
  std::string kept;  // the first bytes, for messages

 private:
  int32_t write(const void* data, int64_t count) override {
    // Both refusals come before any state changes, so count and hash cover accepted bytes only.
    // With a bound of 100 and 90 bytes taken, a write of 20 returns -1 and the count stays 90.
    if (count < 0 || bytes + count > options_.streamBound) return -1;
    if (options_.refuseWrite != nullptr && options_.refuseWrite()) return -1;
    bytes += count;
    hash = fnv1a(data, static_cast<size_t>(count), hash);
    // Stays an unbroken prefix: a piece is cut only when it is longer than 2048 bytes, and then
    // nothing more is appended. Writes of 100 and 3000 bytes keep 2148, so the text can exceed
    // 2048.
    if (kept.size() < 2048) kept.append(static_cast<const char*>(data), std::min<size_t>(count, 2048));
    return static_cast<int32_t>(count);
  }
  int64_t length() const override { return bytes; }

  const JobOptions& options_;
};

// Brackets one entry-point call: tells the options' hook, and turns an exception that leaves the
// entry point into a recorded failure.
class Caller {
 public:
  Caller(const JobOptions& options, JobResult& result) : options_(options), result_(result) {}
  // The failure value also fixes the return type, so the callable must return something. A caller
  // cannot tell a thrown -1 from a returned one except through the exceptions list. The hook gets
  // its closing false on both paths.
  template <class Call>
  auto operator()(const char* entry, Call call, decltype(call()) failure) -> decltype(call()) {
    ++result_.calls;
    if (options_.moduleCall != nullptr) options_.moduleCall(true);
    decltype(call()) value = failure;
    try {
      value = call();
    } catch (...) {
      if (options_.moduleCall != nullptr) options_.moduleCall(false);
      result_.exceptions.push_back(entry);
      return failure;
    }
    if (options_.moduleCall != nullptr) options_.moduleCall(false);
    return value;
  }

 private:
  const JobOptions& options_;
  JobResult& result_;
};

std::string pathOf(const ItemInfoEx& record) {
  if (record.nameSet == 1 && record.longNameLength > 0) {
    return std::string(record.longName, static_cast<size_t>(record.longNameLength));
  }
  // The length is bounded by the field, so a name that fills it without a terminator is not read
  // past its end.
  return std::string(record.info.itemName, strnlen(record.info.itemName, sizeof record.info.itemName));
}

// Something exists at the path (a folder or a link too); a regular file's bytes are hashed.
bool inspectOutput(const fs::path& path, uint64_t* hash) {
  std::error_code error;
  // Does not follow links, so a dangling link still counts as output. For anything but a regular
  // file the hash is left as it was.
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) return false;
  if (!fs::is_regular_file(status)) return true;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *hash = fnv1a(bytes.data(), bytes.size());
  return true;
}

int32_t infoAt(Caller& call, const ViewerInfo& api, void* handle, int64_t index, ItemInfoEx& record) {
  // The record is reused across items, so it is reset to keep fields of an earlier item from
  // showing up in this answer.
  qvxInitItemInfoEx(&record);
  return call(
      "getInfoByIndex", [&] { return api.getInfoByIndex(handle, static_cast<int32_t>(index), &record.info); },
      -1);
}

}  // namespace

JobResult runJob(const ViewerInfo& api, const std::string& archive, const fs::path& outDir,
                 const JobOptions& options) {
  JobResult result;
  Caller call(options, result);

  hostkit::HostInput input(archive);
  ContainerParams& params = input.params(QVX_WANT_FILE_LIST);

  void* handle = call(
      "makeViewer2", [&] { return api.makeViewer2(&params); }, nullptr);
  result.created = handle != nullptr;
  if (handle == nullptr) return result;

  auto record = std::make_unique<ItemInfoEx>();
  qvxInitItemInfoEx(record.get());
  int32_t rc = call(
      "getFirst", [&] { return api.getFirst(handle, &record->info); }, -1);
  // The step limit ends the walk even if the module never reports the end. The record is passed on
  // as the previous call left it, without a reset.
  for (int steps = 0; rc == 0 && steps < 100000; ++steps) {
    result.walk.push_back(pathOf(*record) + " " + std::to_string(record->info.size64));
    rc = call(
        "getNext", [&] { return api.getNext(handle, &record->info); }, -1);
  }

  // Every item to a stream in one pass, then to a file in a second one: each extraction finds its
  // item anew.
  for (int64_t index = 0; options.itemCount < 0 || index < options.itemCount; ++index) {
    if (index > 100000) break;
    ItemResult item;
    item.info = infoAt(call, api, handle, index, *record);
    // With a negative itemCount the first failing index marks the end and is not recorded. With a
    // given count, failing indices are recorded too, so positions in the list match archive
    // indices.
    if (item.info != 0 && options.itemCount < 0) break;
    if (item.info == 0) {
      item.path = pathOf(*record);
      item.size = record->info.size64;
      CountingStream stream(options);
      item.toStream = call(
          "extractToStream",
          [&] { return api.extractToStream(handle, &record->info, stream.handle(), 0, 0); }, -1);
      // Taken whatever the call returned, so a failed extraction still shows how much arrived
      // before it stopped.
      item.streamBytes = stream.bytes;
      item.streamHash = stream.hash;
      item.streamHead = stream.kept;
    }
    result.items.push_back(item);
  }
  for (size_t index = 0; options.toFile && index < result.items.size(); ++index) {
    ItemResult& item = result.items[index];
    if (infoAt(call, api, handle, static_cast<int64_t>(index), *record) != 0) continue;
    const fs::path out = outDir / ("item" + std::to_string(index) + ".out");
    const std::string outName = out.string();
    item.toFile = call(
        "extractToFile", [&] { return api.extractToFile(handle, &record->info, outName.c_str()); }, -1);
    // Must run before the removal below, which also handles a folder left at that path.
    item.fileExists = inspectOutput(out, &item.fileHash);
    std::error_code ignored;
    fs::remove_all(out, ignored);
  }
  const int64_t count = static_cast<int64_t>(result.items.size());
  // With 3 items recorded, the indices tried are 4, -1 and 2147483632.
  for (int64_t index : {count + 1, int64_t{-1}, int64_t{0x7FFFFFF0}}) {
    result.outOfRange.push_back(call(
        "getInfoByIndex",
        [&] { return api.getInfoByIndex(handle, static_cast<int32_t>(index), &record->info); }, -1));
  }
  call(
      "destroy",
      [&] {
        api.destroy(handle);
        return 0;
      },
      0);
  return result;
}

std::string describe(const JobResult& r) {
  std::string text = r.created ? "created" : "not created";
  text += "; walk " + std::to_string(r.walk.size()) + " items";
  for (size_t i = 0; i < r.items.size(); ++i) {
    const ItemResult& it = r.items[i];
    // Only the last five decimal digits of the stream hash are printed, to keep lines short:
    // 1234567 shows as #34567.
    text += "\n  [" + std::to_string(i) + "] info " + std::to_string(it.info) + " '" + it.path + "' " +
            std::to_string(it.size) + " stream " + std::to_string(it.toStream) + "/" +
            std::to_string(it.streamBytes) + " #" + std::to_string(it.streamHash % 100000) + " file " +
            std::to_string(it.toFile) + (it.fileExists ? " (exists)" : "");
    if (std::getenv("RARPARSER_JOB_SHOW_BYTES") != nullptr) text += "\n" + it.streamHead;
  }
  for (const std::string& e : r.exceptions) text += "\n  exception left " + e;
  return text;
}

}  // namespace testjob
