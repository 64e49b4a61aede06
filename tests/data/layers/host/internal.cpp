// A host source with a module internal, and what a host may include.
#include "container/rar_reader.h"
#include "hostkit/container.h"
#include "base/volume_names.h"
#include <qvx_parser.h>
#include <filesystem>
#include <thread>
#include <nlohmann/json.hpp>
#include <sys/ioctl.h>
