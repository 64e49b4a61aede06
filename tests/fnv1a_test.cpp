#include "base/fnv1a.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The published 64-bit FNV-1a test vectors.
TEST(Fnv1a, PublishedVectors) {
  struct Case {
    const char* text;
    uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull},        // the offset basis
      {"a", 0xaf63dc4c8601ec8cull},       //
      {"foobar", 0x85944171f73967e8ull},  //
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(fnv1a(text), c.hash) << c.text;
    EXPECT_EQ(fnv1a(text.data(), text.size()), c.hash) << c.text;
  }
}

// A hash taken piece by piece equals the hash of the whole.
TEST(Fnv1a, ContinuesAcrossPieces) {
  const uint64_t whole = fnv1a(std::string_view("foobar"));
  EXPECT_EQ(fnv1a(std::string_view("bar"), fnv1a(std::string_view("foo"))), whole);
  EXPECT_EQ(fnv1a("bar", 3, fnv1a(nullptr, 0, fnv1a("foo", 3))), whole);
  static_assert(fnv1a(std::string_view("a")) == 0xaf63dc4c8601ec8cull);
}

}  // namespace
