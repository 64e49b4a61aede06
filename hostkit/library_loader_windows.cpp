// Windows form of the library loader: LoadLibraryW with the path in UTF-16.
#include "hostkit/library_loader.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

namespace hostkit {

namespace {

// Converts in two calls, the first only to learn the size. The length -1 includes the closing
// zero, so empty text needs one unit and 0 means failure, which gives an empty string.
std::wstring wideFromUtf8(const char* utf8) {
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::vector<wchar_t> wide(static_cast<size_t>(units));
  ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), units);
  // Built from the pointer, so the closing zero ends the string and is not part of it.
  return std::wstring(wide.data());
}

// The system's message for a code, in UTF-8, without its line end; then the code itself.
std::string describeError(DWORD code) {
  wchar_t* message = nullptr;
  // Windows allocates the buffer and stores its address in message, hence the cast. It must go
  // back through LocalFree; if the call fails the pointer stays null.
  const DWORD units = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (units > 0 && message != nullptr) {
    // The count leaves out the closing zero, so the text gets the message's bytes and nothing
    // more.
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      text.resize(static_cast<size_t>(bytes));
      ::WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(units), text.data(), bytes, nullptr,
                            nullptr);
    }
  }
  if (message != nullptr) ::LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // A code without a message still gives a usable text, such as "unknown reason (Windows error
  // 5000)".
  if (text.empty()) text = "unknown reason";
  return text + " (Windows error " + std::to_string(code) + ")";
}

}  // namespace

void* loadLibrary(const char* utf8Path, std::string& error) {
  if (utf8Path == nullptr) {
    error = "no library path";
    return nullptr;
  }
  const std::wstring path = wideFromUtf8(utf8Path);
  // No dialog box for a library that cannot be loaded: the caller reports it.
  const UINT previousMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = path.empty() ? nullptr : ::LoadLibraryW(path.c_str());
  // Read straight after the load, because later system calls may overwrite it.
  const DWORD code = ::GetLastError();
  ::SetErrorMode(previousMode);
  if (module == nullptr) {
    // With an empty path no load was tried, so the last error would belong to some earlier call.
    error = describeError(path.empty() ? ERROR_INVALID_NAME : code);
    return nullptr;
  }
  return reinterpret_cast<void*>(module);
}

void* findSymbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void unloadLibrary(void* library) {
  // Drops one reference; Windows unmaps the library when the last one is gone.
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace hostkit
