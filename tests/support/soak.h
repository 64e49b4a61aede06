// The soak work shared by the soak tests: 16 threads each run whole jobs (create, walk, item
// information, extraction of every item to a stream and to a file, the list page, destroy) on
// test-data and made archives for a number of seconds, with the log on for the middle third of the
// run, each job compared with the single-threaded reference of its archive. The module is the one
// the caller gives: linked into the test program or loaded as a host loads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvx_parser.h"

namespace testsoak {

constexpr int kThreads = 16;

// RARPARSER_SOAK_SECONDS when set, else `plain`, or `underThreadSanitizer` in such a build (20 s
// under AddressSanitizer).
int soakSeconds(int plain, int underThreadSanitizer);

struct SoakReport {
  bool referencesMade = false;  // every archive made a container on one thread
  std::string referenceFailure;
  int64_t jobs = 0, calls = 0, loggedLines = 0;
  int64_t mismatches = 0;
  std::vector<std::string> firstMismatches;  // the first mismatch of each thread that had one
  int64_t warmRssKiB = -1, endRssKiB = -1, peakRssKiB = -1;
};

SoakReport runSoak(const ViewerInfo& api, int seconds);

// One line of figures for the test's output.
std::string summary(const SoakReport& report, int seconds);

// Fails the calling test unless every job equalled its reference, the log took lines and the resident
// size stayed put after the warm-up.
void expectSound(const SoakReport& report);

}  // namespace testsoak
