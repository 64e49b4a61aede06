// A parent allocator for tests: it counts what it serves and gets back, can refuse requests, and
// checks at its end that every piece came back exactly once.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>

#include "streams/allocator.h"

namespace testsupport {

// A parent that hands out heap memory filled with garbage (so that zero-filling shows), counts requests
// by size, refuses what `refuse` names, and checks that each piece comes back exactly once.
class CountingParent : public IAllocator {
 public:
  std::function<bool(int64_t size)> refuse = [](int64_t) { return false; };
  bool throwInstead = false;  // a refused request throws std::bad_alloc instead of returning null
  int requests = 0;
  std::map<int64_t, int> served;    // size -> requests served
  std::map<int64_t, int> returned;  // size -> pieces given back

  void* allocate(int64_t size) override {
    ++requests;
    if (refuse(size)) {
      if (throwInstead) throw std::bad_alloc();
      return nullptr;
    }
    void* memory = std::malloc(size);
    std::memset(memory, 0xAB, size);
    live_[memory] = size;
    ++served[size];
    return memory;
  }
  void free(void* memory) override {
    const auto it = live_.find(memory);
    ASSERT_NE(it, live_.end()) << "freed twice or never handed out";
    ++returned[it->second];
    live_.erase(it);
    std::free(memory);
  }
  size_t liveCount() const { return live_.size(); }
  ~CountingParent() override { EXPECT_TRUE(live_.empty()) << live_.size() << " pieces never returned"; }

 private:
  std::map<void*, int64_t> live_;
};

}  // namespace testsupport
