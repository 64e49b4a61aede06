/*
 * Collects the module's log lines for a test. The callback receives only the line and no context
 * pointer, so the receiver finds its object through one process-wide atomic pointer, which also
 * limits captures to one at a time. Lines may arrive while the test reads them, so the list is
 * touched only under the mutex.
 */
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace testsupport {

namespace {

std::atomic<ModuleLogCapture*> activeCapture{nullptr};

}  // namespace

ModuleLogCapture::ModuleLogCapture(QvxSetLoggerFn setLogger) : setLogger_(setLogger) {
  ModuleLogCapture* expected = nullptr;
  // Claims the slot before installing the callback, so the first line already finds its object. A
  // capture that loses here stays inactive, and its destructor leaves the winner's callback alone.
  if (!activeCapture.compare_exchange_strong(expected, this)) {
    ADD_FAILURE() << "a log capture is already active";
    return;
  }
  active_ = true;
  install(&ModuleLogCapture::receive);
}

ModuleLogCapture::~ModuleLogCapture() {
  if (!active_) return;
  install(nullptr);
  activeCapture.store(nullptr);
}

void ModuleLogCapture::install(LogLineCallback callback) {
  if (setLogger_ == nullptr) {
    ADD_FAILURE() << "no set-logger entry to capture the log with";
    return;
  }
  LoggerSetup setup{callback};
  setLogger_(&setup);
}

void ModuleLogCapture::receive(const char* line) {
  ModuleLogCapture* capture = activeCapture.load();
  if (capture == nullptr || line == nullptr) return;
  std::lock_guard<std::mutex> lock(capture->mutex_);
  capture->lines_.emplace_back(line);
}

std::vector<std::string> ModuleLogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// Must not lock here: count takes the mutex, which is not recursive.
bool ModuleLogCapture::contains(const std::string& text) const { return count(text) > 0; }

int ModuleLogCapture::count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int found = 0;
  for (const std::string& line : lines_) {
    if (line.find(text) != std::string::npos) ++found;
  }
  return found;
}

std::string ModuleLogCapture::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

void ModuleLogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace testsupport
