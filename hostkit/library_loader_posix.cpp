#include "hostkit/library_loader.h"

#include <dlfcn.h>

namespace hostkit {

void* loadLibrary(const char* utf8Path, std::string& error) {
  // RTLD_NOW makes an unresolved symbol fail here, not at its first use.
  void* library = ::dlopen(utf8Path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // Reading the message also clears it, so it is fetched once and kept.
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "unknown reason";
  }
  return library;
}

void* findSymbol(void* library, const char* name) {
  return library != nullptr ? ::dlsym(library, name) : nullptr;
}

void unloadLibrary(void* library) {
  if (library != nullptr) ::dlclose(library);
}

}  // namespace hostkit
