// A host source with a module internal.
#include "container/rar_reader.h"
#include "hostkit/container.h"
