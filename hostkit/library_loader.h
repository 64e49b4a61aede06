// Loading a shared library by path: the one place where the system's loaders differ.
#pragma once

#include <string>

namespace hostkit {

// The library at `utf8Path`, loaded with all its symbols resolved now; null with the system's reason
// in `error` when it cannot be loaded.
void* loadLibrary(const char* utf8Path, std::string& error);
// The address of the exported `name`, or null.
void* findSymbol(void* library, const char* name);
// Gives the library back. Null is ignored.
void unloadLibrary(void* library);

}  // namespace hostkit
