// The system types that the UnRAR library's header takes from the system on Windows (HANDLE,
// LPARAM, CALLBACK). Elsewhere the header defines its own under _UNIX (set by the library's target).
// Included by the reader right before the library's header.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
