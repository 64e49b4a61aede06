// A volume whose last item continues into the next volume, beside a file that only has the next
// volume's name: an archive of its own, or a volume of another set. Containers run one after another
// in one process, as an engine indexes a folder: the file beside is walked on its own before and
// after, and in between the volume gets the calls that once delivered one of that file's items as
// its own. Whatever lies beside, the volume must answer as when its next volume is missing: its one
// item, which cannot be read, and nothing of the other file.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/module_job.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;
using namespace testhost;
using namespace testsupport;

const ViewerInfo& api() { return descriptor(); }

// What the calls of the fuzz input answered: results and what each successful one named or delivered.
struct SequenceResult {
  std::vector<std::string> answers;
  bool operator==(const SequenceResult&) const = default;
  friend void PrintTo(const SequenceResult& result, std::ostream* out) {
    for (const std::string& line : result.answers) *out << "\n  " << line;
  }
};

// "call result", and what a success named or delivered. (Built piecewise: GCC 12 warns wrongly
// about the overlap of a chain of + on a temporary.)
std::string answer(const char* call, int32_t rc, const std::string& what) {
  std::string text = call;
  text += ' ';
  text += std::to_string(rc);
  if (rc == 0) {
    text += ' ';
    text += what;
  }
  return text;
}

// The fuzz input's calls: getFirst, getNext, getNext, getInfoByIndex(2), extraction to a stream, to
// a file twice, to a stream twice, each on the record the calls before left.
SequenceResult runFuzzSequence(const fs::path& archive, const fs::path& output) {
  SequenceResult result;
  HostContainer container(archive.string(), QVX_WANT_FILE_LIST);
  if (!container) return {{"refused"}};
  auto record = makeRecordEx();
  // The record is read after the call has answered.
  const auto named = [&](const char* call, int32_t rc) {
    result.answers.push_back(answer(call, rc, pathOf(*record)));
  };
  named("first", container.first(record->info));
  named("next", container.next(record->info));
  named("next", container.next(record->info));
  qvxInitItemInfoEx(record.get());
  named("index 2", container.byIndex(2, record->info));
  const auto toStream = [&] {
    HostStream stream;
    const int32_t rc = container.extractToStream(record->info, *stream.handle());
    result.answers.push_back(answer("stream", rc, std::to_string(stream.totalBytes())));
  };
  const auto toFile = [&] {
    const int32_t rc = container.extractToFile(record->info, output.string().c_str());
    result.answers.push_back(answer("file", rc, fs::exists(output) ? "written" : "nothing written"));
    fs::remove(output);
  };
  toStream();
  toFile();
  toFile();
  toStream();
  toStream();
  return result;
}

struct Neighbour {
  const char* what;
  // Makes the file beside in `work` as `name`; nothing for the case without one.
  void (*make)(const fs::path& work, const fs::path& name);
};

void copyTestData(const char* file, const fs::path& name) { fs::copy_file(testDataFile(file), name); }

const Neighbour kNeighbours[] = {
    {"an archive of its own (the fuzz finding's)",
     [](const fs::path&, const fs::path& name) { copyTestData("robust/rar3-subdirs.rar", name); }},
    {"a RAR5 archive of its own",
     [](const fs::path&, const fs::path& name) { copyTestData("robust/rar5-dups.rar", name); }},
    {"the first volume of another set",
     [](const fs::path& work, const fs::path& name) {
       std::string bytes;
       for (uint32_t i = 0; bytes.size() < 60000; i = i * 1103515245u + 12345u)
         bytes += static_cast<char>(i >> 24);
       writeFile(work / "other", "other.bin", bytes);
       RarOptions options;
       options.members = {"other.bin"};
       options.volumeSize = "20k";
       options.store = true;
       makeRar(work / "other", "other.rar", options);
       fs::copy_file(work / "other" / "other.part1.rar", name);
     }},
};

TEST(NextVolume, AFileThatOnlyHasTheNextVolumesNameAddsNothingToTheVolume) {
  // The volume alone: its next volume is missing.
  TempDir alone;
  const fs::path aloneVolume = alone / "set-100.rar";
  fs::copy_file(testDataFile("fuzz/rar5-split-volume.rar"), aloneVolume);
  const SequenceResult missing = runFuzzSequence(aloneVolume, alone / "out");
  const testjob::JobResult missingJob = testjob::runJob(api(), aloneVolume.string(), alone.path());
  ASSERT_TRUE(missingJob.created);
  // Its one item began in an earlier volume and continues into the missing one: nothing to walk.
  EXPECT_TRUE(missingJob.walk.empty()) << testjob::describe(missingJob);
  EXPECT_EQ("index 2 -1", missing.answers[3]);

  for (const Neighbour& neighbour : kNeighbours) {
    SCOPED_TRACE(neighbour.what);
    TempDir work;
    const fs::path volume = work / "set-100.rar";
    const fs::path beside = work / "set-101.rar";
    fs::copy_file(testDataFile("fuzz/rar5-split-volume.rar"), volume);
    neighbour.make(work.path(), beside);

    const testjob::JobResult besideBefore = testjob::runJob(api(), beside.string(), work.path());
    ASSERT_TRUE(besideBefore.created);
    EXPECT_FALSE(besideBefore.walk.empty()) << "the file beside is walked on its own";
    EXPECT_EQ(missing, runFuzzSequence(volume, work / "out"));
    const testjob::JobResult volumeJob = testjob::runJob(api(), volume.string(), work.path());
    EXPECT_EQ(missingJob.walk, volumeJob.walk) << testjob::describe(volumeJob);
    EXPECT_EQ(missingJob.items, volumeJob.items) << testjob::describe(volumeJob);
    const testjob::JobResult besideAfter = testjob::runJob(api(), beside.string(), work.path());
    EXPECT_EQ(besideBefore.walk, besideAfter.walk);
    EXPECT_EQ(besideBefore.items, besideAfter.items);
  }
}

}  // namespace
