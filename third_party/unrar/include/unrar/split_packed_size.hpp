// The packed size of a split file's later parts, added to the module's build of the UnRAR library
// (split-packed-size.patch beside this folder): the list mode passes the continuation headers of a
// file split over volumes inside RARReadHeaderEx, so their sizes never reach the caller. Include
// after <unrar/dll.hpp>.
#ifndef RARPARSER_UNRAR_SPLIT_PACKED_SIZE_HPP
#define RARPARSER_UNRAR_SPLIT_PACKED_SIZE_HPP

#ifdef __cplusplus
extern "C" {
#endif

// The packed bytes of the continuation parts that RARReadHeaderEx calls in RAR_OM_LIST passed since
// the last call on this handle, cleared by the call. They belong to the item read before them.
int PASCAL RARGetPassedSplitSize(HANDLE hArcData, long long *PackSize);

#ifdef __cplusplus
}
#endif

#endif
