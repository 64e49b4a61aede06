// A reader file of another extension, with the library header quoted.
#pragma once
#include "unrar/dll.hpp"
