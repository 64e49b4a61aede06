// A header of base/ (what the includes below resolve to).
#pragma once
#include <cstddef>
