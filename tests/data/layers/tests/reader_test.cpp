// A unit test builds on any folder and may drive the system and the library.
#include "container/rar_reader.h"
#include "tests/support/collecting_stream.h"
#include <sys/mman.h>
#include <unrar/dll.hpp>
