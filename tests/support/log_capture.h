// The module's log lines while a test runs, whichever way the test reaches the module.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qvx_parser.h"

namespace testsupport {

// Installs a line callback through `setLogger` (the descriptor's entry, or the module's own when
// linked in) while it lives, and keeps every line it receives, from any thread. One capture at a
// time per process; the destructor installs a null callback.
class ModuleLogCapture {
 public:
  explicit ModuleLogCapture(QvxSetLoggerFn setLogger);
  ~ModuleLogCapture();
  ModuleLogCapture(const ModuleLogCapture&) = delete;
  ModuleLogCapture& operator=(const ModuleLogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;  // some line contains the text
  int count(const std::string& text) const;      // the lines that contain the text
  std::string all() const;                       // every line, each ended by a line break
  void clear();

 private:
  static void receive(const char* line);
  void install(LogLineCallback callback);

  QvxSetLoggerFn setLogger_;
  bool active_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace testsupport
