// What the library's header reads found damaged, added to the module's build of the UnRAR library
// (header-damage.patch beside this folder): the DLL interface reads a header that fails its checksum
// as a sound one, and an archive cut inside its headers as its end. Include after <unrar/dll.hpp>.
#ifndef RARPARSER_UNRAR_HEADER_DAMAGE_HPP
#define RARPARSER_UNRAR_HEADER_DAMAGE_HPP

// A header failed its checksum or is malformed (the library's "Corrupt header is found").
#define RAR_DAMAGE_HEADER 1
// The headers ended before the archive's end (the library's "Unexpected end of archive").
#define RAR_DAMAGE_UNEXPECTED_END 2

#ifdef __cplusplus
extern "C" {
#endif

// The RAR_DAMAGE_* bits that RARReadHeaderEx calls found since the last call on this handle (the
// header they returned included, and the end they reported), cleared by the call.
int PASCAL RARGetHeaderDamage(HANDLE hArcData, unsigned int *Damage);

#ifdef __cplusplus
}
#endif

#endif
