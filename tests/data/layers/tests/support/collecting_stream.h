// Test support for the unit tests: a stream of the module.
#pragma once
#include "streams/stream.h"
