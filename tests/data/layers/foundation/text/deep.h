// A header in a subfolder of foundation/ that reaches up into the container.
#pragma once
#include "container/rar_container.h"
