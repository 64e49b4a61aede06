// Test support for hosts: the host kit only.
#pragma once
#include "hostkit/container.h"
#include "qvx_parser.h"
