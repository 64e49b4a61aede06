// rarhost info: what the search engine learns about the module from its descriptor.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive_probe.h"
#include "commands.h"
#include "host_module.h"
#include "item_view.h"

namespace {

// Gives one character per input byte, with '.' for a byte that isprint rejects, so the text lines
// up with the bytes: 0x41 0x00 0x42 becomes "A.B". The bytes are unsigned, which isprint needs: a
// negative char value would be outside its domain.
std::string printable(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) text += std::isprint(b) ? static_cast<char>(b) : '.';
  return text;
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
  // The separator goes before a byte, and only once text holds something, so there is no leading
  // or trailing space: 0x52 0x07 gives "52 07". The buffer's four bytes are exactly a space, two
  // digits and the terminator.
  std::string text;
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", b);
    text += hex;
  }
  return text;
}

// Reads the tag from its lowest byte upwards and stops at the first zero byte, so a tag shorter
// than four characters works: 0x00434241 gives "ABC", and 0 gives an empty text.
std::string typeTagText(uint32_t tag) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = static_cast<char>((tag >> shift) & 0xFF);
    if (c == '\0') break;
    text += c;
  }
  return text;
}

// The length is bounded by the array's size because the field may be filled to its last byte, with
// no terminator for a plain string constructor to find.
std::string versionText(const ViewerInfo& d) {
  return std::string(d.versionText, strnlen(d.versionText, sizeof d.versionText));
}

// The casts bring function pointers of different types into one array so that a single loop can
// test them. The array has twelve slots, the reserved ones included; printText prints that 12 as a
// literal, so the two must change together.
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

// Returns pointers into the module's own descriptor, in list order, so they must not outlive the
// loaded module. A null list and a list with count 0 both come back empty; a caller that must tell
// them apart has to test d.components itself, as printText does.
std::vector<const ComponentInfo*> componentsOf(const ViewerInfo& d) {
  std::vector<const ComponentInfo*> components;
  if (d.components == nullptr) return components;
  // The count comes from the module, so it is capped at QVX_MAX_COMPONENTS to keep the index
  // inside the range the host accepts.
  for (uint32_t i = 0; i < d.components->count && i < QVX_MAX_COMPONENTS; ++i) {
    components.push_back(&d.components->entries[i]);
  }
  return components;
}

// Joins three numbers, such as 7, 1 and 0 into "7.1.0". The build number is left out because both
// output forms show it separately.
std::string componentVersion(const ComponentInfo& c) {
  return std::to_string(c.majorVersion) + "." + std::to_string(c.minorVersion) + "." +
         std::to_string(c.revision);
}

void printText(const HostModule& module) {
  const ViewerInfo& d = module.descriptor();
  std::printf("Module:       %s\n", module.path().c_str());
  std::printf("Identity:     %s (type %u)\n", typeTagText(d.typeTag).c_str(), d.typeNumber);
  std::printf("Version:      %s\n", versionText(d).c_str());
  std::printf("Flags:        0x%05" PRIX32 "\n", d.flags);
  std::printf("Entry points: %d of 12\n", countEntryPoints(d));
  // The pattern may be null, and printf's %s must not be given a null pointer.
  std::printf("Signature:    %s\n", d.signaturePattern != nullptr ? d.signaturePattern : "");
  int number = 1;
  for (const std::vector<uint8_t>& bytes : module.signature().alternatives()) {
    std::printf("  %d: %s   \"%s\"\n", number++, hexBytes(bytes).c_str(), printable(bytes).c_str());
  }
  const std::vector<const ComponentInfo*> components = componentsOf(d);
  // A null list prints "none", while a list that is present but empty goes on to print a count of
  // 0.
  if (d.components == nullptr) {
    std::printf("Components:   none\n");
    return;
  }
  std::printf("Components:   %zu\n", components.size());
  for (size_t i = 0; i < components.size(); ++i) {
    const ComponentInfo& c = *components[i];
    std::printf("  %zu  %s %s build %u", i, c.name.length > 0 ? c.name.text : "(unnamed)",
                componentVersion(c).c_str(), c.build);
    // A negative parentIndex marks a component without a parent. Other values refer to the numbers
    // at the start of the printed entries, which start at 0 and follow the list's order.
    if (c.parentIndex >= 0) std::printf("  (part of %d)", c.parentIndex);
    std::printf("\n     licence: %s <%s>\n", c.licenseName.text, c.licenseUrl.text);
    std::printf("     maker:   %s <%s>\n", c.company.text, c.companyUrl.text);
  }
}

Json infoJson(const HostModule& module) {
  const ViewerInfo& d = module.descriptor();
  Json signatures = Json::array();
  for (const std::vector<uint8_t>& bytes : module.signature().alternatives())
    signatures.push_back(hexBytes(bytes));
  Json components = Json::array();
  for (const ComponentInfo* c : componentsOf(d)) {
    // The parent is a number or JSON null, so a reader of the JSON need not know that negative
    // means none.
    components.push_back({{"name", c->name.text},
                          {"version", componentVersion(*c)},
                          {"build", c->build},
                          {"parent", c->parentIndex >= 0 ? Json(c->parentIndex) : Json(nullptr)},
                          {"license", c->licenseName.text},
                          {"license_url", c->licenseUrl.text},
                          {"maker", c->company.text},
                          {"maker_url", c->companyUrl.text}});
  }
  return Json{{"module", module.path()},
              {"identity", typeTagText(d.typeTag)},
              {"type", d.typeNumber},
              {"version", versionText(d)},
              {"flags", d.flags},
              {"entry_points", countEntryPoints(d)},
              {"signature_pattern", d.signaturePattern != nullptr ? d.signaturePattern : ""},
              {"signatures", signatures},
              {"components", components}};
}

// The flag lives on the heap because CLI11 writes it during parsing, after this function has
// returned. The returned lambda shares ownership and reads it when the command runs.
CommandRun setUpInfo(CLI::App& command) {
  auto json = std::make_shared<bool>(false);
  command.add_flag("--json", *json, "one JSON object");
  return [json](HostModule& module) {
    if (*json) {
      std::fputs(jsonLine(infoJson(module)).c_str(), stdout);
    } else {
      printText(module);
    }
    return kExitOk;
  };
}

const CommandRegistration kInfo{{"info", "describe the parser module and its components", setUpInfo}};

}  // namespace
