// The one COM support routine the library reaches (through _bstr_t of a narrow string) that
// mingw-w64 declares in <comutil.h> but ships no library for: the string in the ANSI code page,
// as the system's own version converts it.
#include <comutil.h>
#include <windows.h>

namespace _com_util {

BSTR WINAPI ConvertStringToBSTR(const char* source) {
  if (source == nullptr) return nullptr;
  const int length = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
  if (length <= 0) return nullptr;
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(length - 1));
  if (result == nullptr) return nullptr;
  MultiByteToWideChar(CP_ACP, 0, source, -1, result, length);
  return result;
}

}  // namespace _com_util
