// A foundation header.
#pragma once
#include <cstring>
