// Not the loader: no system header, and the host's own libraries are not the kit's.
#include <dlfcn.h>
#include <nlohmann/json.hpp>
#include "base/volume_names.h"
