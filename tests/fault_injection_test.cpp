// Injected faults: the Nth allocation, file open, read, write or close, or host stream write fails,
// for each N in turn until a whole job runs without reaching it. Every operation then answers either
// what a clean run answers or its failure value (-1, null), no exception leaves an entry point,
// a failed extraction to a file leaves no file, and a new container on the same archive works.
//
// File faults reach what the module opens, reads, writes, closes, renames and removes through the
// platform layer (the archive is read by the UnRAR library's own calls, which the seam does not
// reach); allocation faults reach the module's heap requests, and, in the operator-new cases, the
// library's too. Cases that fail before the reader and extraction rewrite are skipped with the reason
// (FAULT_ALL=1 runs them); FAULT_TRACE=1 prints each run, FAULT_ONLY_N=n runs only the nth.
#include "platform/fault_injection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/linked_module.h"
#include "tests/support/module_job.h"

// ---- operator new through the seam, in this executable only ----------------------------------

// The replacement pairs malloc with free on purpose; GCC cannot see that both halves are replaced.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// Only allocations made while the module runs count: the test's own would fail the test itself.
thread_local bool insideModule = false;
// Off: only the module's own heap requests count as allocations.
bool countOperatorNew = false;
}  // namespace

// The UnRAR library leaks what the constructors of its archive record (RAROpenArchiveEx's DataSet)
// had allocated when a later allocation in them fails: partially built, the record is never freed.
// That leak is the library's, in its own code; every other leak still fails the test.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:DataSet::DataSet\n";
}

void* operator new(std::size_t size) {
  if (insideModule && countOperatorNew && fault::failNow(fault::Kind::Allocation)) throw std::bad_alloc();
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using testjob::ItemResult;
using testjob::JobOptions;
using testjob::JobResult;

constexpr int64_t kMaxRuns = 20000;

const ViewerInfo& api() { return testsupport::linkedModule(); }

void markModuleCall(bool entering) { insideModule = entering; }
bool hostWriteFails() { return fault::failNow(fault::Kind::HostWrite); }

JobOptions faultOptions(int64_t itemCount) {
  JobOptions options;
  options.itemCount = itemCount;
  options.refuseWrite = &hostWriteFails;
  options.moduleCall = &markModuleCall;
  return options;
}

// What is wrong with a faulted run: each operation must answer like the clean run or with its
// failure value. Problems are named without the item, so that each kind of fault is listed once.
std::set<std::string> problemsOf(const JobResult& reference, const JobResult& run) {
  std::set<std::string> problems;
  for (const std::string& entry : run.exceptions) problems.insert("an exception left " + entry);
  if (!run.created) return problems;
  if (reference.items.size() != run.items.size()) problems.insert("item count differs");
  for (const std::string& step : run.walk) {
    if (std::find(reference.walk.begin(), reference.walk.end(), step) == reference.walk.end()) {
      problems.insert("the walk delivered an item the archive does not have: " + step);
    }
  }
  for (size_t i = 0; i < run.items.size() && i < reference.items.size(); ++i) {
    const ItemResult& want = reference.items[i];
    const ItemResult& got = run.items[i];
    if (got.info != 0) {
      if (got.info != -1) problems.insert("getInfoByIndex answered " + std::to_string(got.info));
      continue;
    }
    if (want.path != got.path || want.size != got.size) {
      problems.insert("getInfoByIndex succeeded with another item ('" + got.path + "' for '" + want.path +
                      "')");
    }
    if (got.toStream == 0 && (want.streamBytes != got.streamBytes || want.streamHash != got.streamHash)) {
      problems.insert("extraction to a stream succeeded with other bytes");
    } else if (got.toStream != 0 && got.toStream != -1) {
      problems.insert("extraction to a stream answered " + std::to_string(got.toStream));
    }
    if (got.toFile == 0 && (!got.fileExists || want.fileHash != got.fileHash)) {
      problems.insert("extraction to a file succeeded with another file");
    } else if (got.toFile != 0 && got.fileExists) {
      problems.insert("a failed extraction to a file left something at the output path");
    }
  }
  for (int32_t rc : run.outOfRange) {
    if (rc != -1) problems.insert("an index out of range answered " + std::to_string(rc));
  }
  return problems;
}

// What the fixture's made archive holds: folders (one empty), a compressible text, an empty file and
// a symbolic link, stored with -ol.
const fs::path& madeArchive() {
  static TempDir* dir = new TempDir;  // kept for the process: the archive is shared by every case
  static const fs::path archive = [] {
    writeFile(dir->path(), "docs/readme.txt", std::string(3000, 'r'));
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + " of a long text\n";
    writeFile(dir->path(), "docs/long.txt", text);
    writeFile(dir->path(), "empty.bin", "");
    fs::create_directories(dir->path() / "folder/inner");
    makeSymlink(dir->path(), "docs/link", "../empty.bin");
    RarOptions options;
    options.members = {"docs", "empty.bin", "folder"};
    options.links = true;
    options.extraSwitches = {"-r"};
    return makeRar(dir->path(), "made.rar", options);
  }();
  return archive;
}

fs::path archiveNamed(const std::string& label) {
  return label == "made" ? madeArchive() : testDataFile(label + ".rar");
}

struct FaultCase {
  std::string archive;
  fault::Kind kind;
  bool operatorNew = false;  // allocations through operator new count too (the library's included)
};

std::string caseName(const FaultCase& c) {
  std::string name =
      c.archive + "_" + (c.operatorNew ? std::string("operator new") : fault::kindName(c.kind));
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << caseName(c); }

class FaultInjection : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, EveryNthCallFailsCleanly) {
  const FaultCase& c = GetParam();
#ifdef _WIN32
  if (c.archive == "made") GTEST_SKIP() << "Wine cannot make the symbolic link this archive is made of";
#endif
  const fs::path archive = archiveNamed(c.archive);
  TempDir out;
  const JobResult reference = testjob::runJob(api(), archive.string(), out.path());
  ASSERT_TRUE(reference.created);
  ASSERT_FALSE(reference.items.empty());
  ASSERT_TRUE(reference.exceptions.empty()) << testjob::describe(reference);
  const int64_t count = static_cast<int64_t>(reference.items.size());

  countOperatorNew = c.operatorNew;
  std::map<std::string, int64_t> problems;  // problem -> first N that shows it
  int64_t n = 1;
  for (; n <= kMaxRuns; ++n) {
    if (const char* only = std::getenv("FAULT_ONLY_N"); only != nullptr && std::atoll(only) != n) continue;
    if (std::getenv("FAULT_TRACE") != nullptr)
      std::fprintf(stderr, "%s #%lld\n", caseName(c).c_str(), static_cast<long long>(n));
    fault::arm(c.kind, n);
    const JobResult run = testjob::runJob(api(), archive.string(), out.path(), faultOptions(count));
    const bool reached = fault::fired(c.kind);
    fault::disarm();
    for (const std::string& p : problemsOf(reference, run)) problems.emplace(p, n);
    if (!fs::is_empty(out.path())) problems.emplace("something was left in the output folder", n);
    const JobResult after = testjob::runJob(api(), archive.string(), out.path(), faultOptions(count));
    if (after.items != reference.items) problems.emplace("the next container on the archive differs", n);
    if (!reached) break;
  }
  countOperatorNew = false;
  std::printf("%s: %lld runs\n", caseName(c).c_str(), static_cast<long long>(n));
  EXPECT_LE(n, kMaxRuns) << "the job never ran clean";
  for (const auto& [problem, firstN] : problems) ADD_FAILURE() << "#" << firstN << ": " << problem;
}

std::vector<FaultCase> allCases() {
  const fault::Kind kinds[] = {fault::Kind::Allocation, fault::Kind::FileOpen,  fault::Kind::FileRead,
                               fault::Kind::FileWrite,  fault::Kind::FileClose, fault::Kind::FileRemove,
                               fault::Kind::FileRename, fault::Kind::HostWrite};
  std::vector<FaultCase> cases;
  for (const char* archive : {"made", "rar3-solid", "test_read_format_rar"}) {
    for (fault::Kind kind : kinds) cases.push_back({archive, kind});
    cases.push_back({archive, fault::Kind::Allocation, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultInjection, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return caseName(info.param);
                         });

}  // namespace
