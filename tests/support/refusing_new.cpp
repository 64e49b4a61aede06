/*
 * Replaces the global operator new and delete with malloc and free, and checks an atomic flag on
 * each allocation.
 */
#include "tests/support/refusing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> refusing{false};

}  // namespace

namespace testsupport {

void refuseNew(bool on) { refusing.store(on); }

}  // namespace testsupport

void* operator new(std::size_t size) {
  // Asks for at least one byte, because malloc(0) may return null, which would be taken for a
  // failure.
  void* memory = refusing.load(std::memory_order_relaxed) ? nullptr : std::malloc(size > 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
