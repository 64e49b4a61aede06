// A watchdog for tests that must never hang.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>

namespace testsupport {

constexpr auto kDeadline = std::chrono::seconds(60);

// Runs `work` on its own thread; when it is not done by the deadline the process ends with `what`
// on standard error (the stuck thread cannot be stopped or joined). An exception of the work is
// raised again here, so it fails the calling test.
template <class Work>
void withinDeadline(const std::string& what, Work work) {
  std::future<void> done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(kDeadline) != std::future_status::ready) {
    std::fprintf(stderr, "HANG: %s did not finish within %lld s\n", what.c_str(),
                 static_cast<long long>(kDeadline.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  done.get();
}

}  // namespace testsupport
