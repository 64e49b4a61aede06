/*
 * Fills the component list that the parser descriptor points to. Each request resets the count of
 * one static list, builds a fresh record for the module and one for the UnRAR library, and appends
 * copies of both. The records pass through fixed-size text fields, where a text that does not fit
 * becomes empty instead of being cut. The refill takes no lock, so requests must not overlap.
 */
#include "entry/component_list.h"

#include <cstring>

#include "container/unrar_version.h"
#include "entry/module_version.h"
#include "foundation/filename.h"
#include "platform/platform.h"

namespace {

// The module file name must leave room in the field; longer names are not stored at all.
constexpr size_t kModuleNameLimit = 63;

// The parent is set to -1 after the zeroing because 0 is a valid parent: the first entry.
void clearEntry(ComponentInfo& entry) {
  entry = ComponentInfo{};
  entry.parentIndex = -1;
}

// Goes by the stated length, not by a terminator in the source, so a negative or too large length
// copies nothing and leaves an empty text.
void copyFixedText(FixedText64& target, const FixedText64& source) {
  const bool storable = source.length >= 0 && source.length < QVX_FIXED_TEXT_CAPACITY;
  const size_t length = storable ? static_cast<size_t>(source.length) : 0;
  std::memcpy(target.text, source.text, length);
  target.text[length] = '\0';
  target.length = static_cast<int64_t>(length);
}

ComponentInfo makeEntry(uint32_t major, uint32_t minor, uint32_t revision, uint32_t build) {
  ComponentInfo entry;
  clearEntry(entry);
  entry.majorVersion = major;
  entry.minorVersion = minor;
  entry.revision = revision;
  entry.build = build;
  return entry;
}

// The name under which the module is installed; empty when the system cannot tell.
void moduleFileName(FixedText64& field) {
  static const char kAnchor = 0;  // any address inside the module
  char path[4096];
  if (platform::modulePath(&kAnchor, path, sizeof path) == 0) return;
  const char* name = fileNamePart(path);
  // A name of 62 bytes is stored; from 63 on the field stays empty, as makeEntry left it.
  if (std::strlen(name) >= kModuleNameLimit) return;
  setFixedText(field, name);
}

ComponentInfo moduleComponent() {
  ComponentInfo entry = makeEntry(kModuleMajor, kModuleMinor, kModuleRevision, kModuleBuild);
  moduleFileName(entry.name);
  setFixedText(entry.licenseName, "Quellvox Software License");
  setFixedText(entry.licenseUrl, "https://www.quellvox.com/license");
  setFixedText(entry.company, "Quellvox");
  setFixedText(entry.companyUrl, "https://www.quellvox.com/");
  return entry;
}

ComponentInfo unrarComponent() {
  // The library the module was built against, as its headers state it.
  ComponentInfo entry =
      makeEntry(static_cast<uint32_t>(unrarMajorVersion()), static_cast<uint32_t>(unrarMinorVersion()), 0, 0);
  setFixedText(entry.name, "UnRAR");
  setFixedText(entry.licenseName, "UnRAR License");
  setFixedText(entry.licenseUrl, "https://www.rarlab.com/license.htm");
  setFixedText(entry.company, "Alexander Roshal");
  setFixedText(entry.companyUrl, "https://www.rarlab.com/");
  return entry;
}

}  // namespace

void initComponentList(ComponentList& list) {
  list.magic = QVX_COMPONENT_LIST_MAGIC;
  list.count = 0;
  for (ComponentInfo& entry : list.entries) clearEntry(entry);
}

void addComponent(ComponentList& list, const ComponentInfo& record, int32_t parentIndex) {
  // A full list drops the record silently, which keeps the write below inside the array.
  if (list.count >= QVX_MAX_COMPONENTS) return;
  ComponentInfo& entry = list.entries[list.count];
  entry.majorVersion = record.majorVersion;
  entry.minorVersion = record.minorVersion;
  entry.revision = record.revision;
  entry.build = record.build;
  entry.parentIndex = record.parentIndex;
  copyFixedText(entry.name, record.name);
  copyFixedText(entry.licenseName, record.licenseName);
  copyFixedText(entry.licenseUrl, record.licenseUrl);
  copyFixedText(entry.company, record.company);
  copyFixedText(entry.companyUrl, record.companyUrl);
  // A parent already named in the record wins. The UnRAR record arrives with -1 and parentIndex 0,
  // so it ends with 0; the module gets -1 and stays at the top.
  if (parentIndex >= 0 && entry.parentIndex < 0) entry.parentIndex = parentIndex;
  ++list.count;
}

// Null counts as length 0, so the field is still terminated and its length set.
void setFixedText(FixedText64& field, const char* text) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  const bool storable = length < QVX_FIXED_TEXT_CAPACITY;
  const size_t stored = storable ? length : 0;
  if (stored > 0) std::memcpy(field.text, text, stored);
  field.text[stored] = '\0';
  field.length = static_cast<int64_t>(stored);
}

const char* fileNamePart(const char* path) {
  // A path that ends in a separator gives an empty name.
  const char* separator = lastSeparator(path);
  return separator != nullptr ? separator + 1 : path;
}

ComponentList& componentList() {
  // Built once, thread-safely, on first use; it lives as long as the module stays loaded.
  static ComponentList list = [] {
    ComponentList fresh;
    initComponentList(fresh);
    return fresh;
  }();
  return list;
}

void buildComponentList(ViewerInfo& descriptor) {
  ComponentList& list = componentList();
  // Without this reset every request would append two more entries until the list is full.
  list.count = 0;
  const ComponentInfo module = moduleComponent();
  addComponent(list, module, -1);
  // Parent 0 is the module, so it must be added first.
  addComponent(list, unrarComponent(), 0);
  descriptor.components = &list;
  descriptor.flags |= QVX_VIEWER_FLAG_COMPONENTS;
}
