// A reader file: the UnRAR headers are its own.
#include <unrar/dll.hpp>
#include "container/unrar_glue.hpp"
#include "util/helpers.h"
