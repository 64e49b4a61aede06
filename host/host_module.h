// The parser module as the host sees it: loaded by path through the host kit, its descriptor
// obtained through the one export, and its entry points wrapped for the commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/archive_probe.h"
#include "hostkit/container.h"
#include "hostkit/item_record.h"
#include "hostkit/parser_module.h"
#include "qvx_parser.h"

class HostContainer;

class HostModule {
 public:
  HostModule() = default;
  HostModule(const HostModule&) = delete;
  HostModule& operator=(const HostModule&) = delete;

  // Loads the module and fills the descriptor. On failure returns false with a message in error.
  bool load(const std::string& path, std::string& error);

  const std::string& path() const { return path_; }
  const ViewerInfo& descriptor() const { return module_.descriptor; }
  // The descriptor's signature pattern, by which the engine recognises RAR files.
  const SignaturePattern& signature() const { return signature_; }

  // Delivers the module's log lines to standard error, each prefixed with "log: ".
  void logToStandardError();
  // Runs `job` and returns the module's log lines that it caused on this thread, without their line
  // ends and indentation. Switches the module's log on for good the first time (the module announces
  // that on standard error); so a host that wants the reasons asks for them only once a job failed.
  std::vector<std::string> logLinesOf(const std::function<void()>& job);

  // Opens an archive as a container; null (with a message in error) when the module refuses it.
  std::unique_ptr<HostContainer> open(const std::string& archivePath, uint32_t fieldFlags,
                                      std::string& error);

 private:
  void switchLogOn();

  std::string path_;
  hostkit::ParserModule module_;
  SignaturePattern signature_{""};
};

// One open container; destroyed with the object.
class HostContainer : public hostkit::Container {
 public:
  HostContainer(const ViewerInfo& api, std::string archivePath)
      : Container(api, archivePath), path_(archivePath) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A fresh item record with its extension (flag, tag and ext pointing to itself), current size, and
// the path of an item as the module delivered it: the extension's long name when filled, else the
// record's itemName.
using hostkit::itemPath;
using hostkit::makeItemRecord;
