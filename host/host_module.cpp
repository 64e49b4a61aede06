/*
 * Loads the parser module and wraps its descriptor for the commands, with the module's log text
 * arriving through one callback. That callback, takeLogLine, gets no object to work on, so its two
 * destinations live at file scope: a process-wide switch for standard error and a per-thread list
 * for logLinesOf. Both routes go through switchLogOn, which registers the callback once.
 */
#include "host_module.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> gShowLog{false};
// The lines of this thread's current logLinesOf, if one runs.
thread_local std::vector<std::string>* tCapture = nullptr;

// "[3]  " when several threads log, then one tab per trace level.
std::string_view withoutFraming(std::string_view line) {
  if (line.starts_with('[')) {
    const size_t end = line.find("]  ");
    // For example, "[3]  \topen" has its "]  " at 2, so 5 characters go here and the loop below
    // drops the tab, leaving "open".
    if (end != std::string_view::npos) line.remove_prefix(end + 3);
  }
  while (line.starts_with('\t')) line.remove_prefix(1);
  return line;
}

// Module lines end in CR LF already; a terminal wants only the LF.
void takeLogLine(const char* text) {
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (gShowLog.load(std::memory_order_relaxed))
    std::fprintf(stderr, "log: %.*s\n", static_cast<int>(line.size()), line.data());
  if (tCapture != nullptr) tCapture->emplace_back(withoutFraming(line));
}

}  // namespace

bool HostModule::load(const std::string& path, std::string& error) {
  path_ = path;
  if (!hostkit::loadParserModule(path, module_, error)) return false;
  signature_ = SignaturePattern(module_.descriptor.signaturePattern);
  return true;
}

void HostModule::logToStandardError() {
  gShowLog.store(true);
  switchLogOn();
}

void HostModule::switchLogOn() {
  static std::once_flag once;
  std::call_once(once, [this] {
    LoggerSetup setup{&takeLogLine};
    module_.descriptor.setLogger(&setup);
  });
}

std::vector<std::string> HostModule::logLinesOf(const std::function<void()>& job) {
  switchLogOn();
  std::vector<std::string> lines;
  // The destructor clears the pointer even when job throws, so later lines never reach a list that
  // is gone.
  struct Capture {
    explicit Capture(std::vector<std::string>* to) { tCapture = to; }
    ~Capture() { tCapture = nullptr; }
  } capture(&lines);
  job();
  return lines;
}

std::unique_ptr<HostContainer> HostModule::open(const std::string& archivePath, uint32_t fieldFlags,
                                                std::string& error) {
  auto container = std::make_unique<HostContainer>(module_.descriptor, archivePath);
  if (!container->create(fieldFlags)) {
    error = archivePath + ": cannot be opened as a RAR archive";
    return nullptr;
  }
  return container;
}
