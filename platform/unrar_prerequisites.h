// What the UnRAR library's header expects to find declared before it: on Windows the system's types
// (HANDLE, LPARAM, CALLBACK, PASCAL), on POSIX the _UNIX switch, with which the header declares its own.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif !defined(_UNIX)
#define _UNIX
#endif
