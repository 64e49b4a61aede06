// Random access to the headers of an open archive, added to the module's build of the UnRAR library
// (header-seek.patch beside this folder). Include after <unrar/dll.hpp>.
#ifndef RARPARSER_UNRAR_HEADER_SEEK_HPP
#define RARPARSER_UNRAR_HEADER_SEEK_HPP

#ifdef __cplusplus
extern "C" {
#endif

// The offset of the file header that the last successful RARReadHeaderEx returned, in the volume
// that call named in ArcNameW. ERAR_UNKNOWN when the last read or seek left no header.
int PASCAL RARGetHeaderPos(HANDLE hArcData, long long *BlockPos);

// Moves the archive to the header at BlockPos of the volume named VolumeNameW (as ArcNameW named it;
// NULL: the volume the archive is in now, which the last extraction may have moved on) and resets its
// read state as a fresh open would: the next RARReadHeaderEx reads that header and RARProcessFile
// extracts it. Decoding starts over, so the header must begin a non-solid item or the first item of
// a solid group; a later solid item needs the ones before it. A position that holds no header makes
// the next read fail. ERAR_BAD_DATA for a negative position; ERAR_EOPEN when the volume cannot be
// opened, ERAR_BAD_ARCHIVE when it is no volume of this set: the archive is then closed until a
// seek opens a volume again.
int PASCAL RARSeekHeader(HANDLE hArcData, const wchar_t *VolumeNameW, long long BlockPos);

#ifdef __cplusplus
}
#endif

#endif
