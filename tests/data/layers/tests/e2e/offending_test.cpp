// An end-to-end test sees what a host sees; support that reaches into the module is refused.
#include "tests/support/test_host.h"
#include "tests/support/collecting_stream.h"
#include "container/rar_container.h"
#include <sys/mman.h>
#include <unrar/dll.hpp>
