/*
 * Host interface of the RAR file parser module (rarparser.so).
 *
 * Every record that crosses the boundary between the search engine (the host) and the module,
 * the constants that go with them and the types of the entry points. Plain C, usable from C11
 * and C++. All integers are little-endian, pointers are 8 bytes, texts are NUL-terminated UTF-8.
 *
 * Ownership: the host owns the descriptor block, the container parameters, the input descriptor,
 * every item record and its own streams; the module writes into them only during a call. The
 * component list belongs to the module and stays valid while the module is loaded; the host
 * must not write to it.
 *
 * Order of calls: qvxMakeViewerInfo(0, &info) once; setLogger at any time; makeViewer2 once per
 * archive; getFirst / getNext / getInfoByIndex / extractToFile / extractToStream on the handle it
 * returned; destroy once per handle, which is not used afterwards.
 */
#ifndef QVX_PARSER_H
#define QVX_PARSER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
#define QVX_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#include <stdbool.h>
#define QVX_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* ---- Constants ------------------------------------------------------------------------------ */

/* handleMagic of a live container (the 32-bit field 8 bytes into the container object). */
#define QVX_CONTAINER_MAGIC 0x888999u
/* Handle magic of a live memory stream (the 32-bit field 8 bytes into the stream object). */
#define QVX_STREAM_MAGIC 0x115056u

/* Item information record sizes: current, the least an item operation accepts, the size of a
 * container's own record, and what a size field of 0 stands for when a record is copied. */
#define QVX_ITEMINFO_SIZE 2176
#define QVX_ITEMINFO_MIN_SIZE 2160
#define QVX_CONTAINER_INFO_SIZE 1632
#define QVX_ITEMINFO_OLDEST_SIZE 1622
#define QVX_ITEMINFO_NAME_SIZE 512
#define QVX_ITEMINFO_EXT_TAG 0x27273747u
#define QVX_ITEMINFO_LONG_TEXT_SIZE 32768
#define QVX_ITEM_FLAG_ENCRYPTED 1u
#define QVX_ITEM_FLAG_HAS_EXT 0x40000u

/* A container's own record: flags bit set from the moment a walk or a read found the archive
 * incomplete or damaged (a damaged header, an archive cut short, a missing volume); the log says why.
 * Items that can still be read are still delivered. */
#define QVX_CONTAINER_FLAG_INCOMPLETE 0x2u

/* The kind of an item: the extension's byte at QVX_ITEMINFO_KIND_OFFSET (ItemInfoEx.byte67729),
 * written by every item fill of a record with the extension. */
#define QVX_ITEMINFO_KIND_OFFSET 67729
#define QVX_ITEM_KIND_FILE 0u
#define QVX_ITEM_KIND_FOLDER 1u
#define QVX_ITEM_KIND_SYMBOLIC_LINK 2u
#define QVX_ITEM_KIND_JUNCTION 3u
#define QVX_ITEM_KIND_HARD_LINK 4u
#define QVX_ITEM_KIND_FILE_COPY 5u /* a copy of an earlier item's content, stored as a reference */

/* Input descriptor sizes: what a structSize of 0 stands for, and the most the module keeps. */
#define QVX_INPUT_OLDEST_SIZE 74
#define QVX_INPUT_KEPT_SIZE 216

/* ContainerParams.fieldFlags: offer the synthetic item QVX_LIST_ITEM_NAME. */
#define QVX_WANT_FILE_LIST 0x400000u
/* The name of the synthetic item that lists the archive's entries as an HTML page. */
#define QVX_LIST_ITEM_NAME "ArchiveFileList.html"

/* Parser descriptor. */
#define QVX_VIEWER_INFO_SIZE 360
#define QVX_REQUEST_DESCRIPTOR 0
#define QVX_TYPE_TAG_RAR 0x524152u /* the bytes "RAR" and a NUL */
#define QVX_TYPE_NUMBER_RAR 290
#define QVX_VERSION_TEXT_SIZE 40
#define QVX_VIEWER_FLAGS_BASE 0x18509u
#define QVX_VIEWER_FLAG_COMPONENTS 0x40000u /* components points to the component list */

/* Component list. */
#define QVX_COMPONENT_LIST_MAGIC 0x44332211u
#define QVX_MAX_COMPONENTS 32
#define QVX_FIXED_TEXT_CAPACITY 64

/* ---- Records -------------------------------------------------------------------------------- */

typedef struct ItemInfoEx ItemInfoEx;

/* Date and time in a record; all zero means no date. */
typedef struct RecordDate {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t padding;
} RecordDate;

/* A text of at most 63 bytes, NUL-terminated inside `text`, with its length (NUL not counted). */
typedef struct FixedText64 {
  char text[QVX_FIXED_TEXT_CAPACITY];
  int64_t length;
} FixedText64;

typedef struct ComponentInfo {
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t revision;
  uint32_t build;
  int32_t parentIndex; /* entry of the component that contains this one; -1 for none */
  uint32_t reserved;
  FixedText64 name;
  FixedText64 licenseName;
  FixedText64 licenseUrl;
  FixedText64 company;
  FixedText64 companyUrl;
} ComponentInfo;

/* The software components inside the module; only the first `count` entries are meaningful. */
typedef struct ComponentList {
  uint32_t magic; /* QVX_COMPONENT_LIST_MAGIC */
  uint32_t count;
  ComponentInfo entries[QVX_MAX_COMPONENTS];
} ComponentList;

/* How the host describes one input. The module reads only the named fields; the padding members
 * are the host's bytes. A host may pass a shorter or longer block and says so in structSize. */
typedef struct InputDescriptor {
  const char* name;     /* path of the archive file */
  const char* tempName; /* when not blank, the path opened instead of name */
  int32_t size32;       /* used only when size64 is not positive */
  RecordDate date1;
  RecordDate date2;
  uint8_t hostBytes36[12];
  const void* hostCallbackA; /* host code addresses: tested, never called */
  const void* hostCallbackB;
  uint8_t hostBytes64[8];
  const char* secondName; /* or null */
  uint8_t hostBytes80[12];
  int32_t structSize; /* size of the host's block; 0 stands for QVX_INPUT_OLDEST_SIZE */
  uint8_t hostBytes96[56];
  int64_t size64;
  uint8_t hostBytes160[56];
} InputDescriptor;

/* Parameters of the create entry. */
typedef struct ContainerParams {
  uint32_t size; /* size of the host's block; only logged */
  uint32_t padding4;
  const InputDescriptor* input;
  uint8_t hostBytes16[20];
  uint32_t fieldFlags; /* QVX_WANT_FILE_LIST; other bits are not read */
} ContainerParams;

/* Item information record: what the module tells the host about one item. The host sets
 * structSize; the module uses index64 only when structSize is at least QVX_ITEMINFO_SIZE. */
typedef struct ItemInfo {
  char name[QVX_ITEMINFO_NAME_SIZE];
  char secondName[QVX_ITEMINFO_NAME_SIZE];
  int32_t size32; /* size when at most 2,147,483,647, else 0 */
  RecordDate date1;
  RecordDate date2;
  uint8_t byte1044; /* 0 in a container's own record */
  uint8_t unused1045[555];
  uint32_t flags; /* QVX_ITEM_FLAG_ENCRYPTED, QVX_ITEM_FLAG_HAS_EXT; QVX_CONTAINER_FLAG_INCOMPLETE */
  uint32_t structSize;
  int64_t size64;  /* unpacked size */
  uint32_t extTag; /* QVX_ITEMINFO_EXT_TAG when the record carries an extension */
  uint32_t padding1620;
  ItemInfoEx* ext;
  char itemName[QVX_ITEMINFO_NAME_SIZE]; /* path within the archive, at most 511 bytes */
  int32_t index32;                       /* index when below 2,147,483,647, else 0 */
  uint32_t padding2148;
  int64_t packedSize;
  uint8_t unused2160[8];
  int64_t index64; /* present only when structSize >= QVX_ITEMINFO_SIZE */
} ItemInfo;

/* Extension that receives paths longer than itemName. It is used only when the record's flags
 * hold QVX_ITEM_FLAG_HAS_EXT, extTag is QVX_ITEMINFO_EXT_TAG and ext is not null; normally ext
 * points to the extension that begins with the record itself. */
struct ItemInfoEx {
  ItemInfo info;
  char longName[QVX_ITEMINFO_LONG_TEXT_SIZE];
  int64_t longNameLength;
  char longText2[QVX_ITEMINFO_LONG_TEXT_SIZE]; /* not filled by the module */
  int64_t longText2Length;
  uint8_t nameSet;   /* 1 once the module has filled longName and info.itemName */
  uint8_t byte67729; /* the item's kind: QVX_ITEM_KIND_FILE ... QVX_ITEM_KIND_FILE_COPY */
  uint8_t padding67730[6];
};

/* A host stream: the object starts with a pointer to this table of ten operations, each taking
 * the stream object first. The module only calls write, which returns the bytes written or -1. */
typedef struct QvxStreamOps {
  void (*release)(void* self);
  int64_t (*getLength)(void* self);
  int64_t (*getPosition)(void* self);
  int32_t (*read)(void* self, void* buffer, int64_t count);
  int32_t (*write)(void* self, const void* data, int64_t count);
  int32_t (*seek)(void* self, int64_t position);
  int32_t (*setLength)(void* self, int64_t length);
  bool (*canWrite)(void* self);
  bool (*canRead)(void* self);
  bool (*canSeek)(void* self);
} QvxStreamOps;

/* The head of a host memory-stream object; the host's own fields follow from byte 16. */
typedef struct QvxMemoryStream {
  const QvxStreamOps* ops;
  uint32_t magic; /* QVX_STREAM_MAGIC while the stream is alive */
  uint32_t padding12;
} QvxMemoryStream;

/* Receives each finished log line; may be called from several threads at once. */
typedef void (*LogLineCallback)(const char* line);

/* The host's logging set-up passed to the set-logger entry. A null callback turns the host's
 * line delivery off. */
typedef struct LoggerSetup {
  LogLineCallback lineCallback;
} LoggerSetup;

/* ---- Entry points --------------------------------------------------------------------------- */

/* A container handle: the address of a container, valid until destroy. Entries given a null or
 * foreign handle return -1 (destroy and getContainerInfo do nothing). Results: 0 or -1. */
typedef void (*QvxDestroyFn)(void* handle);
typedef void (*QvxGetContainerInfoFn)(void* handle, ItemInfo* record);
typedef int32_t (*QvxReservedAFn)(void* handle);
typedef int32_t (*QvxGetFirstFn)(void* handle, ItemInfo* record);
typedef int32_t (*QvxGetNextFn)(void* handle, ItemInfo* record);
typedef int32_t (*QvxGetInfoByNameFn)(void* handle, const char* name, ItemInfo* record);
/* index 0 selects the item that the record names (its index64 or index32). */
typedef int32_t (*QvxGetInfoByIndexFn)(void* handle, int32_t index, ItemInfo* record);
typedef int32_t (*QvxReservedBFn)(void* handle, intptr_t a, intptr_t b, intptr_t c);
typedef int32_t (*QvxExtractToFileFn)(void* handle, ItemInfo* record, const char* path);
typedef int32_t (*QvxExtractToStreamFn)(void* handle, ItemInfo* record, QvxMemoryStream* stream,
                                        intptr_t value, int32_t value32);
/* block points to a LoggerSetup. */
typedef void (*QvxSetLoggerFn)(void* block);
/* Result: a container handle, or null when the input cannot be read as an archive. */
typedef void* (*QvxMakeViewer2Fn)(const ContainerParams* params);

/* Parser descriptor: the host supplies at least 360 bytes, the module writes all of them. The
 * fields named by their offset carry values whose meaning is the host's. */
typedef struct ViewerInfo {
  uint32_t reserved0;
  uint32_t typeTag; /* QVX_TYPE_TAG_RAR */
  uint8_t reserved8[36];
  uint16_t typeNumber; /* QVX_TYPE_NUMBER_RAR */
  char versionText[QVX_VERSION_TEXT_SIZE];
  uint8_t reserved86[2];
  uint32_t field88;
  uint16_t field92;
  uint8_t reserved94[2];
  /* Alternatives separated by '|'; "%hh" is one byte, any other character stands for itself. */
  const char* signaturePattern;
  uint8_t reserved104[2];
  uint16_t field106;
  uint8_t reserved108[16];
  uint32_t field124;
  const char* text128;
  const char* text136;
  uint8_t reserved144[16];
  QvxDestroyFn destroy;
  void* slot168; /* stays null */
  void* slot176; /* stays null */
  QvxGetContainerInfoFn getContainerInfo;
  uint32_t flags;
  uint32_t reserved196;
  QvxReservedAFn reservedA;
  QvxGetFirstFn getFirst;
  QvxGetNextFn getNext;
  QvxGetInfoByNameFn getInfoByName;
  QvxGetInfoByIndexFn getInfoByIndex;
  QvxReservedBFn reservedB;
  QvxExtractToFileFn extractToFile;
  uint8_t byte256;
  uint8_t reserved257[7];
  QvxExtractToStreamFn extractToStream;
  QvxSetLoggerFn setLogger;
  QvxMakeViewer2Fn makeViewer2;
  uint8_t reserved288[16];
  const ComponentList* components;
  uint8_t reserved312[48];
} ViewerInfo;

/* The module's one export. Request 0 fills the descriptor and returns 0; any other request
 * returns -1 and writes nothing. */
typedef int32_t (*QvxMakeViewerInfoFn)(int32_t request, ViewerInfo* descriptor);
int32_t qvxMakeViewerInfo(int32_t request, ViewerInfo* descriptor);
#define QVX_EXPORT_NAME "qvxMakeViewerInfo"

/* ---- Layout proofs -------------------------------------------------------------------------- */

#define QVX_CHECK_OFFSET(type, field, offset) \
  QVX_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " at " #offset)
#define QVX_CHECK_SIZE(type, size) QVX_STATIC_ASSERT(sizeof(type) == (size), #type " size")

QVX_CHECK_SIZE(RecordDate, 8);
QVX_CHECK_OFFSET(RecordDate, month, 2);
QVX_CHECK_OFFSET(RecordDate, second, 6);

QVX_CHECK_SIZE(FixedText64, 72);
QVX_CHECK_OFFSET(FixedText64, length, 64);

QVX_CHECK_SIZE(ComponentInfo, 384);
QVX_CHECK_OFFSET(ComponentInfo, majorVersion, 0);
QVX_CHECK_OFFSET(ComponentInfo, minorVersion, 4);
QVX_CHECK_OFFSET(ComponentInfo, revision, 8);
QVX_CHECK_OFFSET(ComponentInfo, build, 12);
QVX_CHECK_OFFSET(ComponentInfo, parentIndex, 16);
QVX_CHECK_OFFSET(ComponentInfo, name, 24);
QVX_CHECK_OFFSET(ComponentInfo, licenseName, 96);
QVX_CHECK_OFFSET(ComponentInfo, licenseUrl, 168);
QVX_CHECK_OFFSET(ComponentInfo, company, 240);
QVX_CHECK_OFFSET(ComponentInfo, companyUrl, 312);

QVX_CHECK_SIZE(ComponentList, 12296);
QVX_CHECK_OFFSET(ComponentList, magic, 0);
QVX_CHECK_OFFSET(ComponentList, count, 4);
QVX_CHECK_OFFSET(ComponentList, entries, 8);

QVX_CHECK_SIZE(InputDescriptor, QVX_INPUT_KEPT_SIZE);
QVX_CHECK_OFFSET(InputDescriptor, name, 0);
QVX_CHECK_OFFSET(InputDescriptor, tempName, 8);
QVX_CHECK_OFFSET(InputDescriptor, size32, 16);
QVX_CHECK_OFFSET(InputDescriptor, date1, 20);
QVX_CHECK_OFFSET(InputDescriptor, date2, 28);
QVX_CHECK_OFFSET(InputDescriptor, hostCallbackA, 48);
QVX_CHECK_OFFSET(InputDescriptor, hostCallbackB, 56);
QVX_CHECK_OFFSET(InputDescriptor, secondName, 72);
QVX_CHECK_OFFSET(InputDescriptor, structSize, 92);
QVX_CHECK_OFFSET(InputDescriptor, size64, 152);

QVX_CHECK_SIZE(ContainerParams, 40);
QVX_CHECK_OFFSET(ContainerParams, size, 0);
QVX_CHECK_OFFSET(ContainerParams, input, 8);
QVX_CHECK_OFFSET(ContainerParams, fieldFlags, 36);

QVX_CHECK_SIZE(ItemInfo, QVX_ITEMINFO_SIZE);
QVX_CHECK_OFFSET(ItemInfo, name, 0);
QVX_CHECK_OFFSET(ItemInfo, secondName, 512);
QVX_CHECK_OFFSET(ItemInfo, size32, 1024);
QVX_CHECK_OFFSET(ItemInfo, date1, 1028);
QVX_CHECK_OFFSET(ItemInfo, date2, 1036);
QVX_CHECK_OFFSET(ItemInfo, byte1044, 1044);
QVX_CHECK_OFFSET(ItemInfo, flags, 1600);
QVX_CHECK_OFFSET(ItemInfo, structSize, 1604);
QVX_CHECK_OFFSET(ItemInfo, size64, 1608);
QVX_CHECK_OFFSET(ItemInfo, extTag, 1616);
QVX_CHECK_OFFSET(ItemInfo, ext, 1624);
QVX_CHECK_OFFSET(ItemInfo, itemName, QVX_CONTAINER_INFO_SIZE);
QVX_CHECK_OFFSET(ItemInfo, index32, 2144);
QVX_CHECK_OFFSET(ItemInfo, packedSize, 2152);
QVX_CHECK_OFFSET(ItemInfo, unused2160, QVX_ITEMINFO_MIN_SIZE);
QVX_CHECK_OFFSET(ItemInfo, index64, 2168);

QVX_CHECK_OFFSET(ItemInfoEx, info, 0);
QVX_CHECK_OFFSET(ItemInfoEx, longName, 2176);
QVX_CHECK_OFFSET(ItemInfoEx, longNameLength, 34944);
QVX_CHECK_OFFSET(ItemInfoEx, longText2, 34952);
QVX_CHECK_OFFSET(ItemInfoEx, longText2Length, 67720);
QVX_CHECK_OFFSET(ItemInfoEx, nameSet, 67728);
QVX_CHECK_OFFSET(ItemInfoEx, byte67729, QVX_ITEMINFO_KIND_OFFSET);
QVX_CHECK_SIZE(ItemInfoEx, 67736);

QVX_CHECK_SIZE(QvxStreamOps, 10 * sizeof(void*));
QVX_CHECK_OFFSET(QvxStreamOps, release, 0);
QVX_CHECK_OFFSET(QvxStreamOps, write, 4 * sizeof(void*));
QVX_CHECK_OFFSET(QvxStreamOps, canSeek, 9 * sizeof(void*));
QVX_CHECK_SIZE(QvxMemoryStream, 16);
QVX_CHECK_OFFSET(QvxMemoryStream, ops, 0);
QVX_CHECK_OFFSET(QvxMemoryStream, magic, 8);

QVX_CHECK_OFFSET(LoggerSetup, lineCallback, 0);
QVX_CHECK_SIZE(LoggerSetup, 8);

QVX_CHECK_SIZE(ViewerInfo, QVX_VIEWER_INFO_SIZE);
QVX_CHECK_OFFSET(ViewerInfo, reserved0, 0);
QVX_CHECK_OFFSET(ViewerInfo, typeTag, 4);
QVX_CHECK_OFFSET(ViewerInfo, typeNumber, 44);
QVX_CHECK_OFFSET(ViewerInfo, versionText, 46);
QVX_CHECK_OFFSET(ViewerInfo, field88, 88);
QVX_CHECK_OFFSET(ViewerInfo, field92, 92);
QVX_CHECK_OFFSET(ViewerInfo, signaturePattern, 96);
QVX_CHECK_OFFSET(ViewerInfo, field106, 106);
QVX_CHECK_OFFSET(ViewerInfo, field124, 124);
QVX_CHECK_OFFSET(ViewerInfo, text128, 128);
QVX_CHECK_OFFSET(ViewerInfo, text136, 136);
QVX_CHECK_OFFSET(ViewerInfo, destroy, 160);
QVX_CHECK_OFFSET(ViewerInfo, slot168, 168);
QVX_CHECK_OFFSET(ViewerInfo, slot176, 176);
QVX_CHECK_OFFSET(ViewerInfo, getContainerInfo, 184);
QVX_CHECK_OFFSET(ViewerInfo, flags, 192);
QVX_CHECK_OFFSET(ViewerInfo, reservedA, 200);
QVX_CHECK_OFFSET(ViewerInfo, getFirst, 208);
QVX_CHECK_OFFSET(ViewerInfo, getNext, 216);
QVX_CHECK_OFFSET(ViewerInfo, getInfoByName, 224);
QVX_CHECK_OFFSET(ViewerInfo, getInfoByIndex, 232);
QVX_CHECK_OFFSET(ViewerInfo, reservedB, 240);
QVX_CHECK_OFFSET(ViewerInfo, extractToFile, 248);
QVX_CHECK_OFFSET(ViewerInfo, byte256, 256);
QVX_CHECK_OFFSET(ViewerInfo, extractToStream, 264);
QVX_CHECK_OFFSET(ViewerInfo, setLogger, 272);
QVX_CHECK_OFFSET(ViewerInfo, makeViewer2, 280);
QVX_CHECK_OFFSET(ViewerInfo, components, 304);

#undef QVX_CHECK_OFFSET
#undef QVX_CHECK_SIZE

/* Prepares a record that is its own extension, as the item operations expect of a host: all zero,
   structSize QVX_ITEMINFO_SIZE, the extension flag and tag, and ext pointing to the block itself. */
static inline void qvxInitItemInfoEx(ItemInfoEx* record) {
  memset(record, 0, sizeof *record);
  record->info.structSize = QVX_ITEMINFO_SIZE;
  record->info.flags = QVX_ITEM_FLAG_HAS_EXT;
  record->info.extTag = QVX_ITEMINFO_EXT_TAG;
  record->info.ext = record;
}

/* The path of an item as the module delivered it: the extension's long name when the module set it,
   else itemName. *length receives its byte count (neither text needs a terminator). */
static inline const char* qvxItemPath(const ItemInfoEx* record, size_t* length) {
  if (record->nameSet != 0 && record->longNameLength > 0 &&
      record->longNameLength <= (int64_t)sizeof record->longName) {
    *length = (size_t)record->longNameLength;
    return record->longName;
  }
  const void* end = memchr(record->info.itemName, 0, sizeof record->info.itemName);
  *length = end != NULL ? (size_t)((const char*)end - record->info.itemName) : sizeof record->info.itemName;
  return record->info.itemName;
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVX_PARSER_H */
