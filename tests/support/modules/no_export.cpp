// A shared library that is no parser module: it lacks the export.
#ifdef _WIN32
#define EXPORTED __declspec(dllexport)
#else
#define EXPORTED __attribute__((visibility("default")))
#endif

extern "C" EXPORTED int notTheParserExport() { return 0; }
