// Links the library and calls it: prints the version the headers state and the interface version,
// and with an archive's path, the names of its entries. Fails when the library answers otherwise
// than its headers say or cannot read the archive.
#ifdef _WIN32
#include <windows.h>
#endif
#include <cstdio>
#include <unrar/dll.hpp>
#include <unrar/version.hpp>

namespace {

// Lists the archive's entries; the number listed, or -1 when the archive cannot be read.
int listEntries(char* path) {
  RAROpenArchiveDataEx open{};
  open.ArcName = path;
  open.OpenMode = RAR_OM_LIST;
  HANDLE archive = RAROpenArchiveEx(&open);
  if (archive == nullptr || open.OpenResult != ERAR_SUCCESS) return -1;
  RARHeaderDataEx header{};
  int entries = 0;
  int result;
  while ((result = RARReadHeaderEx(archive, &header)) == ERAR_SUCCESS) {
    std::printf("%s %u %u\n", header.FileName, header.MtimeHigh, header.MtimeLow);
    ++entries;
    if (RARProcessFile(archive, RAR_SKIP, nullptr, nullptr) != ERAR_SUCCESS) break;
  }
  RARCloseArchive(archive);
  return result == ERAR_END_ARCHIVE ? entries : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int dllVersion = RARGetDllVersion();
  std::printf("UnRAR %d.%02d, interface %d\n", RARVER_MAJOR, RARVER_MINOR, dllVersion);
  if (dllVersion != RAR_DLL_VERSION) return 1;
  if (argc > 1 && listEntries(argv[1]) <= 0) return 1;
  return 0;
}
