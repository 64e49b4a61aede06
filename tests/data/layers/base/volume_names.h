// A rule of base/ that the hosts share with the module.
#pragma once
#include <string_view>
