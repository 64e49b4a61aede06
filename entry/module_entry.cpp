// The module's one export: the parser descriptor.
#include <cstring>

#include "container/item_record.h"
#include "entry/component_list.h"
#include "entry/entry_points.h"
#include "entry/module_version.h"
#include "include/qvx_parser.h"

namespace {

// "%hh" is one byte: the marks of the oldest format, of formats 1.5 to 4.x, and of format 5.
constexpr char kSignaturePattern[] = "%52%45%7e%5e|Rar!%1a%07%00|Rar!%1a%07%01";
// The build stamp keeps the compiler's form: "Mmm dd yyyy", a one-digit day padded with a blank.
constexpr char kVersionText[] = RARPARSER_VERSION_TEXT " " __DATE__ " " __TIME__;
constexpr char kText128[] = "-";
constexpr char kText136[] = "Item";

void storeEntryPoints(ViewerInfo& d) {
  d.destroy = &destroyCB;
  d.getContainerInfo = &getContainerInfoCB;
  d.reservedA = &reservedACB;
  d.getFirst = &getFirstCB;
  d.getNext = &getNextCB;
  d.getInfoByName = &getInfoByNameCB;
  d.getInfoByIndex = &getInfoByIndexCB;
  d.reservedB = &reservedBCB;
  d.extractToFile = &extractToFileCB;
  d.extractToStream = &extractToStreamCB;
  d.setLogger = &setLoggerCB;
  d.makeViewer2 = &makeViewer2CB;
}

void fillDescriptor(ViewerInfo& d) {
  std::memset(&d, 0, sizeof d);
  storeEntryPoints(d);
  d.typeNumber = QVX_TYPE_NUMBER_RAR;
  d.typeTag = QVX_TYPE_TAG_RAR;
  copyText(d.versionText, kVersionText);
  d.signaturePattern = kSignaturePattern;
  d.field106 = 100;
  d.field92 = 0xFFFF;
  d.flags = QVX_VIEWER_FLAGS_BASE;
  d.text128 = kText128;
  d.text136 = kText136;
  buildComponentList(d);
}

}  // namespace

// The one symbol the module exports: a DLL export on Windows, the one visible symbol elsewhere.
#ifdef _WIN32
#define QVX_MODULE_EXPORT __declspec(dllexport)
#else
#define QVX_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" QVX_MODULE_EXPORT int32_t qvxMakeViewerInfo(int32_t request, ViewerInfo* descriptor) {
  if (request != QVX_REQUEST_DESCRIPTOR || descriptor == nullptr) return -1;
  return guardedEntry("qvxMakeViewerInfo", -1, [&] {
    fillDescriptor(*descriptor);
    return 0;
  });
}
