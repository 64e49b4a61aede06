// The parser module as a host loads it: the library, its one export, and the descriptor it gives for
// request 0.
#pragma once

#include <string>

#include "qvx_parser.h"

namespace hostkit {

struct ParserModule {
  void* library = nullptr;
  QvxMakeViewerInfoFn makeViewerInfo = nullptr;
  ViewerInfo descriptor{};
};

// Loads the module at `utf8Path` and fills `module` from its export. The library stays loaded until
// the process ends: the descriptor's component list and the module's log may be referred to until then.
// False with a message in `error`, and `module` empty, when the file cannot be loaded, has no export or
// refuses to describe itself (the library is then unloaded).
bool loadParserModule(const std::string& utf8Path, ParserModule& module, std::string& error);

}  // namespace hostkit
