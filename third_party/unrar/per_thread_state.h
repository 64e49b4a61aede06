// Forced into every source of the UnRAR library, and only there (the build adds it with -include).
//
// The library keeps its error record in one global object, ErrHandler: every RAROpenArchiveEx
// clears it and a failing open reads its code back, and reads, tests and extractions set codes in
// it. With containers on several threads, one open cleared or overwrote another's code. Here every
// use of the name reaches an object of the calling thread (per_thread_state.cpp): an open reads
// back the code of its own call. The library runs no threads of its own in this build (no decoder
// or hash threads: see CMakeLists.txt), so every use is on a thread of the host.
//
// Every other process-wide variable the library writes while it opens, reads, tests and extracts,
// and why each is safe in our build:
// - crc.cpp crc_tables, crc64_tables: built by static constructors when the module is loaded,
//   before any entry point can run; read only afterwards.
// - system.cpp _SSE_Version: the same, set once at load.
// - rijndael.cpp S5, T1-T8, U1-U4: built on the first construction of a decryptor, which every open
//   makes; by more than one thread at once, and one thread could use tables another had only half
//   built. Built exactly once now (shared-tables-once.patch).
// - unpack30.cpp Unpack29's DDecode, DBits: the RAR 2.9 distance tables, built on first use by
//   every thread that found them empty. Built exactly once now (shared-tables-once.patch).
// - blake2s_sse.cpp blake2s_IV_0_3, blake2s_IV_4_7 (and crotr8, crotr16 on Windows): stored again
//   at the start of every BLAKE2 checksum while other threads hash with them. Stored exactly once
//   now (shared-tables-once.patch).
// - arcread.cpp ConvertAttributes' umask copy: read on first use by setting and restoring the
//   process umask, by every thread that found it unset. Read exactly once now (umask-once.patch).
// - isnt.cpp WinNT, IsWindows11OrGreater (Windows): the system version, cached on first use by
//   every thread that found it unset; the time conversions of every header ask for it. Found
//   exactly once now (windows-once.patch).
// - secpassword.cpp GlobalCryptLoader (Windows): the memory-protection calls, loaded on the first
//   password object (one per open) by every thread that found them unset, so a thread could hide a
//   password with one call and reveal it without the other. Loaded exactly once now
//   (windows-once.patch).
// - unicode.cpp gdbcs (Windows): the code page's lead bytes, set by a static constructor at load;
//   read only afterwards.
// - The decoding tables of unpack15.cpp, unpack20.cpp and unpack30.cpp other than the two above,
//   crypt2.cpp InitSubstTable20, rarvm.cpp Masks, hash.cpp EmptyHash, timefn.cpp mdays: declared
//   without const but never written.
// - Not reached through the library's entry points (only its command line, switches or archiving
//   set them): consio.cpp's console state, log.cpp LogName, errhnd.cpp BreakCount (its signal
//   handlers are never installed), system.cpp SleepTime and Wait's LastTime, threadpool.cpp
//   ThreadPriority, uicommon.cpp uiSoundNotify, cmdmix.cpp TitleShown and its help tables,
//   crypt.cpp TimeRandomize's Count (making salts), strfn.cpp fmtitoa's ThSep (listings) and
//   GetWide's ring of buffers (owner names, restored only with the -ow switch), resource.cpp StF
//   (not built with RARDLL).
#pragma once

class ErrorHandler;
ErrorHandler* rarparserThreadErrorHandler();

// The library's declarations of the global, `extern ErrorHandler ErrHandler;`, become declarations
// of this same function.
#define ErrHandler (*rarparserThreadErrorHandler())
