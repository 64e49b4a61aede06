// The host kit's module loader: the built module loads and describes itself; what is no module, or a
// module that refuses, is named in the message.
#include <gtest/gtest.h>

#include <string>

#include "hostkit/parser_module.h"
#include "qvx_parser.h"

namespace {

TEST(HostKitLoader, LoadsTheModuleAndNamesWhatFails) {
  const struct {
    const char* path;
    bool loads;
    std::string message;
  } cases[] = {
      {RARPARSER_PATH, true, ""},
      {"/nonexistent/rarparser.so", false, "cannot load the parser module /nonexistent/rarparser.so: "},
      {NO_EXPORT_MODULE_PATH, false,
       std::string(NO_EXPORT_MODULE_PATH) + " is not a parser module: it has no qvxMakeViewerInfo export"},
      {REFUSING_MODULE_PATH, false, std::string(REFUSING_MODULE_PATH) + " refused to describe itself"},
  };
  for (const auto& c : cases) {
    hostkit::ParserModule module;
    std::string error;
    EXPECT_EQ(hostkit::loadParserModule(c.path, module, error), c.loads) << c.path;
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.path;
    EXPECT_EQ(module.library != nullptr, c.loads) << c.path;
    EXPECT_EQ(module.makeViewerInfo != nullptr, c.loads) << c.path;
    if (c.loads) {
      EXPECT_EQ(module.descriptor.typeNumber, QVX_TYPE_NUMBER_RAR);
      EXPECT_NE(module.descriptor.makeViewer2, nullptr);
    }
  }
}

}  // namespace
