// rarhost info: what the search engine learns about the module from its descriptor.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "host_module.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Alternatives separated by '|'; "%hh" is one byte, every other character stands for itself.
std::vector<std::vector<uint8_t>> decodeSignaturePattern(const char* pattern) {
  std::vector<std::vector<uint8_t>> alternatives(1);
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '|') {
      alternatives.emplace_back();
    } else if (*p == '%' && hexDigit(p[1]) >= 0 && hexDigit(p[2]) >= 0) {
      alternatives.back().push_back(static_cast<uint8_t>(hexDigit(p[1]) * 16 + hexDigit(p[2])));
      p += 2;
    } else {
      alternatives.back().push_back(static_cast<uint8_t>(*p));
    }
  }
  return alternatives;
}

std::string printable(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) text += std::isprint(b) ? static_cast<char>(b) : '.';
  return text;
}

std::string typeTagText(uint32_t tag) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = static_cast<char>((tag >> shift) & 0xFF);
    if (c == '\0') break;
    text += c;
  }
  return text;
}

void printSignature(const char* pattern) {
  std::printf("Signature:    %s\n", pattern);
  int number = 1;
  for (const std::vector<uint8_t>& bytes : decodeSignaturePattern(pattern)) {
    std::printf("  %d:", number++);
    for (uint8_t b : bytes) std::printf(" %02X", b);
    std::printf("   \"%s\"\n", printable(bytes).c_str());
  }
}

int countEntryPoints(const ViewerInfo& d) {
  const void* slots[] = {
      reinterpret_cast<const void*>(d.destroy),        reinterpret_cast<const void*>(d.getContainerInfo),
      reinterpret_cast<const void*>(d.reservedA),      reinterpret_cast<const void*>(d.getFirst),
      reinterpret_cast<const void*>(d.getNext),        reinterpret_cast<const void*>(d.getInfoByName),
      reinterpret_cast<const void*>(d.getInfoByIndex), reinterpret_cast<const void*>(d.reservedB),
      reinterpret_cast<const void*>(d.extractToFile),  reinterpret_cast<const void*>(d.extractToStream),
      reinterpret_cast<const void*>(d.setLogger),      reinterpret_cast<const void*>(d.makeViewer2)};
  int count = 0;
  for (const void* slot : slots) count += slot != nullptr ? 1 : 0;
  return count;
}

void printComponent(const ComponentList& list, uint32_t index) {
  const ComponentInfo& c = list.entries[index];
  std::printf("  %u  %s %u.%u.%u build %u", index, c.name.length > 0 ? c.name.text : "(unnamed)",
              c.majorVersion, c.minorVersion, c.revision, c.build);
  if (c.parentIndex >= 0) std::printf("  (part of %d)", c.parentIndex);
  std::printf("\n     licence: %s <%s>\n", c.licenseName.text, c.licenseUrl.text);
  std::printf("     maker:   %s <%s>\n", c.company.text, c.companyUrl.text);
}

int runInfo(HostModule& module, const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "rarhost: info takes no arguments\n");
    return kExitUsage;
  }
  const ViewerInfo& d = module.descriptor();
  std::printf("Module:       %s\n", module.path().c_str());
  std::printf("Identity:     %s (type %u)\n", typeTagText(d.typeTag).c_str(), d.typeNumber);
  std::printf("Version:      %.*s\n", static_cast<int>(sizeof d.versionText), d.versionText);
  std::printf("Flags:        0x%05" PRIX32 "\n", d.flags);
  std::printf("Entry points: %d of 12\n", countEntryPoints(d));
  printSignature(d.signaturePattern != nullptr ? d.signaturePattern : "");
  if (d.components == nullptr) {
    std::printf("Components:   none\n");
    return kExitOk;
  }
  const ComponentList& list = *d.components;
  std::printf("Components:   %u\n", list.count);
  for (uint32_t i = 0; i < list.count && i < QVX_MAX_COMPONENTS; ++i) printComponent(list, i);
  return kExitOk;
}

const CommandRegistration kInfo{{"info", "", "describe the parser module", runInfo}};

}  // namespace
