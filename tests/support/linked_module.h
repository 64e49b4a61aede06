// The module linked into this program (unit tests and fuzz targets call its export directly): its
// descriptor, asked for once.
#pragma once

#include <cstdlib>

#include "qvx_parser.h"

namespace testsupport {

inline const ViewerInfo& linkedModule() {
  static const ViewerInfo info = [] {
    ViewerInfo v{};
    if (qvxMakeViewerInfo(QVX_REQUEST_DESCRIPTOR, &v) != 0) std::abort();
    return v;
  }();
  return info;
}

}  // namespace testsupport
