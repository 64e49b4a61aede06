/*
 * Turns a library path into a usable parser module by loading it, finding its export and
 * requesting the descriptor. A failure after loading falls through to one shared unload, while
 * success returns early and keeps the library loaded.
 */
#include "hostkit/parser_module.h"

#include "hostkit/library_loader.h"

namespace hostkit {

bool loadParserModule(const std::string& utf8Path, ParserModule& module, std::string& error) {
  module = ParserModule{};
  std::string reason;
  module.library = loadLibrary(utf8Path.c_str(), reason);
  if (module.library == nullptr) {
    error = "cannot load the parser module " + utf8Path + ": " + reason;
    return false;
  }
  module.makeViewerInfo = reinterpret_cast<QvxMakeViewerInfoFn>(findSymbol(module.library, QVX_EXPORT_NAME));
  if (module.makeViewerInfo == nullptr) {
    error = utf8Path + " is not a parser module: it has no " QVX_EXPORT_NAME " export";
  } else if (module.makeViewerInfo(QVX_REQUEST_DESCRIPTOR, &module.descriptor) != 0) {
    error = utf8Path + " refused to describe itself";
  } else {
    return true;
  }
  // What is not a usable module is not kept.
  unloadLibrary(module.library);
  // The export's address and any descriptor pointers into the library would dangle after the
  // unload.
  module = ParserModule{};
  return false;
}

}  // namespace hostkit
