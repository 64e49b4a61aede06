// What a host learns from the module's one export: the descriptor bytes and the component list,
// read at their offsets as a host written in any language would read them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hostkit/library_loader.h"
#include "qvx_parser.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_host.h"

namespace {

using Block = std::vector<unsigned char>;

// Copies with memcpy, not through a cast pointer, so a field can be read at any offset, such as 46
// or 106, without breaking alignment or aliasing rules. T must be trivially copyable, and offset +
// sizeof(T) must stay within the block, since nothing here checks it.
template <class T>
T at(const Block& block, size_t offset) {
  T value;
  std::memcpy(&value, block.data() + offset, sizeof value);
  return value;
}

Block requestDescriptor(int32_t request, unsigned char fill, int32_t* result) {
  Block block(QVX_VIEWER_INFO_SIZE, fill);
  QvxMakeViewerInfoFn makeViewerInfo = testhost::makeViewerInfoExport();
  *result =
      makeViewerInfo != nullptr ? makeViewerInfo(request, reinterpret_cast<ViewerInfo*>(block.data())) : -2;
  return block;
}

TEST(Descriptor, OtherRequestsWriteNothing) {
  // Request 0 is the one that succeeds; these are its two neighbours, the next value up and the
  // largest int32_t.
  for (int32_t request : {1, -1, 2, 0x7FFFFFFF}) {
    int32_t result = 0;
    const Block block = requestDescriptor(request, 0xA5, &result);
    EXPECT_EQ(result, -1) << request;
    EXPECT_EQ(block, Block(QVX_VIEWER_INFO_SIZE, 0xA5)) << request;
  }
}

TEST(Descriptor, FieldsAtTheirOffsetsAndZeroElsewhere) {
  int32_t result = -2;
  const Block block = requestDescriptor(0, 0xA5, &result);
  ASSERT_EQ(result, 0);

  EXPECT_EQ(at<uint32_t>(block, 4), 0x524152u);
  EXPECT_EQ(std::memcmp(block.data() + 4, "RAR", 4), 0);
  EXPECT_EQ(at<uint16_t>(block, 44), 290);
  EXPECT_EQ(at<uint32_t>(block, 88), 0u);
  EXPECT_EQ(at<uint16_t>(block, 92), 0xFFFF);
  EXPECT_STREQ(at<const char*>(block, 96), "%52%45%7e%5e|Rar!%1a%07%00|Rar!%1a%07%01");
  EXPECT_EQ(at<uint16_t>(block, 106), 100);
  EXPECT_EQ(at<uint32_t>(block, 124), 0u);
  EXPECT_STREQ(at<const char*>(block, 128), "-");
  EXPECT_STREQ(at<const char*>(block, 136), "Item");
  EXPECT_EQ(at<uint32_t>(block, 192), 0x58509u);
  EXPECT_EQ(block[256], 0);
  EXPECT_EQ(at<uint32_t>(block, 0), 0u);
  for (size_t nullSlot : {168u, 176u}) EXPECT_EQ(at<const void*>(block, nullSlot), nullptr) << nullSlot;
  const size_t entrySlots[] = {160, 184, 200, 208, 216, 224, 232, 240, 248, 264, 272, 280};
  for (size_t slot : entrySlots) EXPECT_NE(at<const void*>(block, slot), nullptr) << slot;
  EXPECT_NE(at<const void*>(block, 304), nullptr);

  // The version text: a NUL inside its 40 bytes, the build stamp in the compiler's form.
  const char* version = reinterpret_cast<const char*>(block.data() + 46);
  ASSERT_NE(std::memchr(version, '\0', 40), nullptr);
  EXPECT_TRUE(std::regex_match(version, std::regex("7\\.2402 Build 8818 [A-Z][a-z]{2} [ 1-3][0-9] "
                                                   "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
      << version;

  // Every byte that no field covers was set to zero over the host's 0xA5.
  struct Range {
    size_t offset, width;
  };
  const Range written[] = {{4, 4},   {44, 2},  {46, 40}, {96, 8},  {106, 2}, {128, 8}, {136, 8}, {160, 8},
                           {184, 8}, {192, 4}, {200, 8}, {208, 8}, {216, 8}, {224, 8}, {232, 8}, {240, 8},
                           {248, 8}, {264, 8}, {272, 8}, {280, 8}, {304, 8}, {92, 2}};
  std::vector<bool> covered(block.size(), false);
  for (const Range& r : written) {
    for (size_t i = r.offset; i < r.offset + r.width; ++i) covered[i] = true;
  }
  const size_t textEnd = 46 + std::strlen(version);
  for (size_t i = 0; i < block.size(); ++i) {
    if (covered[i] && !(i > textEnd && i < 86)) continue;
    EXPECT_EQ(block[i], 0) << "byte " << i;
  }
}

// With opposite fills, a byte the module failed to write would differ between the blocks. The
// pointers are compared as bytes too, so both requests must hand out the same addresses.
TEST(Descriptor, EveryRequestWritesTheSameBlock) {
  int32_t first = -2, second = -2;
  const Block a = requestDescriptor(0, 0x00, &first);
  const Block b = requestDescriptor(0, 0xFF, &second);
  ASSERT_EQ(first, 0);
  ASSERT_EQ(second, 0);
  EXPECT_EQ(a, b);
}

// ---- Component list ----------------------------------------------------------------------------

std::string text(const FixedText64& field) { return std::string(field.text); }

// The stored length excludes the NUL. The search for the NUL comes first because strlen would
// otherwise run past the field; when it fails, ASSERT leaves only this helper and the calling test
// goes on.
void expectStored(const FixedText64& field, const char* what) {
  ASSERT_NE(std::memchr(field.text, '\0', sizeof field.text), nullptr) << what;
  EXPECT_EQ(field.length, static_cast<int64_t>(std::strlen(field.text))) << what;
}

// The version the headers of the library's build state (the module was built against them).
bool libraryVersion(uint32_t* major, uint32_t* minor) {
  // Returns false when the header cannot be opened or either number is missing; *major may already
  // be set by then, so callers must check the result before using the outputs.
  std::ifstream header(UNRAR_VERSION_HEADER);
  if (!header) return false;
  std::stringstream content;
  content << header.rdbuf();
  std::smatch m;
  // Needs a name of its own: the smatch keeps iterators into this string, so it must outlive the
  // reads of m[1].
  const std::string s = content.str();
  if (!std::regex_search(s, m, std::regex("RARVER_MAJOR\\s+(\\d+)"))) return false;
  *major = static_cast<uint32_t>(std::stoul(m[1]));
  if (!std::regex_search(s, m, std::regex("RARVER_MINOR\\s+(\\d+)"))) return false;
  *minor = static_cast<uint32_t>(std::stoul(m[1]));
  return true;
}

TEST(ComponentList, TwoEntriesAfterAnyNumberOfRequests) {
  ViewerInfo info;
  ASSERT_EQ(testhost::makeViewerInfoExport()(0, &info), 0);
  ASSERT_NE(info.components, nullptr);
  const ComponentList& list = *info.components;
  // A snapshot of the list, taken because the second request could rewrite it in place. The
  // pointer comparison alone would not notice, for instance, entries appended twice.
  std::vector<unsigned char> afterFirst(sizeof list);
  std::memcpy(afterFirst.data(), &list, sizeof list);

  ViewerInfo again;
  ASSERT_EQ(testhost::makeViewerInfoExport()(0, &again), 0);
  EXPECT_EQ(again.components, info.components);
  EXPECT_EQ(list.magic, 0x44332211u);
  EXPECT_EQ(std::memcmp(&list, "\x11\x22\x33\x44", 4), 0);
  EXPECT_EQ(list.count, 2u);
  EXPECT_EQ(std::memcmp(afterFirst.data(), &list, sizeof list), 0);
}

// The module's own file name on this system.
#ifdef _WIN32
constexpr char kModuleFile[] = "rarparser.dll";
#else
constexpr char kModuleFile[] = "rarparser.so";
#endif

TEST(ComponentList, TheModuleAndTheLibraryInsideIt) {
  const ComponentList& list = *testhost::descriptor().components;
  const ComponentInfo& module = list.entries[0];
  EXPECT_EQ(text(module.name), kModuleFile);
  EXPECT_EQ(module.name.length, static_cast<int64_t>(std::strlen(kModuleFile)));
  EXPECT_EQ(module.majorVersion, 7u);
  EXPECT_EQ(module.minorVersion, 2402u);
  EXPECT_EQ(module.revision, 0u);
  EXPECT_EQ(module.build, 8818u);
  EXPECT_EQ(module.parentIndex, -1);
  EXPECT_EQ(text(module.company), "Quellvox");

  const ComponentInfo& unrar = list.entries[1];
  EXPECT_EQ(text(unrar.name), "UnRAR");
  EXPECT_EQ(text(unrar.licenseName), "UnRAR License");
  EXPECT_EQ(text(unrar.licenseUrl), "https://www.rarlab.com/license.htm");
  EXPECT_EQ(text(unrar.company), "Alexander Roshal");
  EXPECT_EQ(text(unrar.companyUrl), "https://www.rarlab.com/");
  EXPECT_EQ(unrar.parentIndex, 0);
  EXPECT_EQ(unrar.revision, 0u);
  EXPECT_EQ(unrar.build, 0u);
  uint32_t major = 0, minor = 0;
  ASSERT_TRUE(libraryVersion(&major, &minor)) << UNRAR_VERSION_HEADER;
  EXPECT_EQ(unrar.majorVersion, major);
  EXPECT_EQ(unrar.minorVersion, minor);
  EXPECT_EQ(unrar.majorVersion, 6u);  // libunrar 6.2.6 states itself as UnRAR 6.21
  EXPECT_EQ(unrar.minorVersion, 21u);

  for (const ComponentInfo* entry : {&module, &unrar}) {
    for (const FixedText64* field :
         {&entry->name, &entry->licenseName, &entry->licenseUrl, &entry->company, &entry->companyUrl}) {
      expectStored(*field, entry->name.text);
      EXPECT_GT(field->length, 0) << entry->name.text;
    }
  }
}

TEST(ComponentList, UnusedEntriesStayEmpty) {
  const ComponentList& list = *testhost::descriptor().components;
  for (size_t i = 2; i < QVX_MAX_COMPONENTS; ++i) {
    const ComponentInfo& e = list.entries[i];
    // Unused entries hold -1, not 0, since 0 would make them children of the module.
    EXPECT_EQ(e.parentIndex, -1) << i;
    // The OR is zero only when all four numbers are zero.
    EXPECT_EQ(e.majorVersion | e.minorVersion | e.revision | e.build, 0u) << i;
    for (const FixedText64* field : {&e.name, &e.licenseName, &e.licenseUrl, &e.company, &e.companyUrl}) {
      EXPECT_EQ(field->text[0], '\0') << i;
      EXPECT_EQ(field->length, 0) << i;
    }
  }
}

// The module's name as entry 0 states it when the module is installed under another file name.
std::string nameUnderFileName(const testsupport::TempDir& dir, const std::string& fileName) {
  // copy_file throws if the target exists, so each file name can be used once per directory.
  const testsupport::fs::path copy = dir / fileName;
  testsupport::fs::create_directories(copy.parent_path());  // a backslash is a separator on Windows
  testsupport::fs::copy_file(RARPARSER_PATH, copy);
  std::string error;
  void* library = hostkit::loadLibrary(copy.string().c_str(), error);
  if (library == nullptr) {
    // The placeholder returned next matches no expected name, so the caller's comparison fails as
    // well.
    ADD_FAILURE() << error;
    return "(not loaded)";
  }
  std::string name = "(no descriptor)";
  auto makeViewerInfo = reinterpret_cast<QvxMakeViewerInfoFn>(hostkit::findSymbol(library, QVX_EXPORT_NAME));
  ViewerInfo info;
  if (makeViewerInfo != nullptr && makeViewerInfo(0, &info) == 0) {
    const FixedText64& field = info.components->entries[0].name;
    EXPECT_EQ(field.length, static_cast<int64_t>(std::strlen(field.text))) << fileName;
    // Copied into a std::string before the unload below, after which pointers obtained from the
    // module can no longer be relied on.
    name = field.text;
  }
  hostkit::unloadLibrary(library);
  return name;
}

TEST(ComponentList, ModuleNameIsTheFileNameWhenItFits) {
  testsupport::TempDir dir;
  const std::string fits = std::string(59, 'f') + ".so";     // 62 bytes
  const std::string tooLong = std::string(60, 'l') + ".so";  // 63 bytes
  EXPECT_EQ(nameUnderFileName(dir, fits), fits);
  EXPECT_EQ(nameUnderFileName(dir, tooLong), "");
  // A backslash separates like a slash.
  EXPECT_EQ(nameUnderFileName(dir, "Parsers\\parser-copy.so"), "parser-copy.so");
}

// ---- The public header is plain C ---------------------------------------------------------------

TEST(PublicHeader, CompilesAsC11) {
  if (std::system("command -v cc > /dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
  const std::string header = std::string(TEST_DATA_DIR) + "/../../include/qvx_parser.h";
  // -x c has the header compiled as an ordinary C source, -fsyntax-only produces no output file,
  // and -Werror turns any warning into a failing exit status.
  const std::string command =
      "cc -std=c11 -fsyntax-only -Wall -Wextra -Werror -pedantic -x c '" + header + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// ---- rarhost info ------------------------------------------------------------------------------

struct HostRun {
  int status;
  std::string output;
};

HostRun runHost(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{RARHOST_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  HostRun run;
  testsupport::TempDir dir;
  run.status = testsupport::runProgram(dir.path(), argv, run.output);
  return run;
}

TEST(HostProgram, InfoDescribesTheModule) {
  const HostRun run = runHost({"info"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string moduleLine = std::string(kModuleFile) + " 7.2402.0 build 8818";
  for (const char* expected : {"RAR (type 290)", "7.2402 Build 8818 ", "0x58509", "52 45 7E 5E",
                               "52 61 72 21 1A 07 00", "52 61 72 21 1A 07 01", moduleLine.c_str(),
                               "UnRAR 6.21.0", "(part of 0)", "Alexander Roshal <https://www.rarlab.com/>"}) {
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
  }
}

TEST(HostProgram, RefusesWhatItCannotDo) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"unknown command", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {"no command", {}, 2, "usage: rarhost"},
      {"missing module",
       {"--module", "/nonexistent/rarparser.so", "info"},
       1,
       "cannot load the parser module /nonexistent/rarparser.so"},
      {"info with arguments", {"info", "extra"}, 2, "info takes no arguments"},
  };
  for (const Case& c : cases) {
    const HostRun run = runHost(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << "\n" << run.output;
  }
}

TEST(HostProgram, RefusesALibraryWithoutTheExport) {
  // Any shared object without the export will do; the C library is always there.
#ifdef _WIN32
  const char* candidates[] = {"C:\\windows\\system32\\kernel32.dll"};
#else
  const char* candidates[] = {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6"};
#endif
  for (const char* library : candidates) {
    // Opening the file only probes that it exists. The first candidate found is tested and ends
    // the test; the skip is reached when none opens.
    if (std::FILE* f = std::fopen(library, "rb")) {
      std::fclose(f);
      const HostRun run = runHost({"--module", library, "info"});
      EXPECT_EQ(run.status, 1) << run.output;
      // The message shows that the library did load and was turned down for the missing symbol,
      // which status 1 alone would not tell from a failed load.
      EXPECT_NE(run.output.find("has no qvxMakeViewerInfo export"), std::string::npos) << run.output;
      return;
    }
  }
  GTEST_SKIP() << "no libm found";
}

}  // namespace
