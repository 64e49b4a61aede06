// A shared library with the parser export that refuses every request.
#include "qvx_parser.h"

#ifdef _WIN32
#define EXPORTED __declspec(dllexport)
#else
#define EXPORTED __attribute__((visibility("default")))
#endif

extern "C" EXPORTED int32_t qvxMakeViewerInfo(int32_t, ViewerInfo*) { return -1; }
