// The library's error record, one per thread (see per_thread_state.h).
#include "rar.hpp"

ErrorHandler* rarparserThreadErrorHandler() {
  static thread_local ErrorHandler handler;
  return &handler;
}
