/*
 * Runs two passes over the container named by the PROBE environment variable and prints what each
 * call answers, asserting nothing. The first pass walks the items and extracts each to a stream,
 * the second looks them up by index and extracts them to disk, so the two outputs can be compared.
 */
#include "tests/support/host_module.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
using namespace testhost;
TEST(Probe, P) {
  const char* path = getenv("PROBE");
  for (int pass = 0; pass < 2; ++pass) {
    HostContainer c(path, QVX_WANT_FILE_LIST);
    if (!c) { printf("no container\n"); return; }
    auto r = makeRecordEx();
    if (pass == 0) {
      int32_t x = descriptor().getFirst(c.handle(), &r->info);
      while (x == 0) {
        HostStream s;
        int32_t e = descriptor().extractToStream(c.handle(), &r->info, s.handle(), 0, 0);
        printf("walk %lld %s size=%lld flags=%x -> %d bytes=%lld\n", (long long)r->info.index64, r->info.itemName, (long long)r->info.size64, r->info.flags, e, (long long)s.totalBytes());
        x = descriptor().getNext(c.handle(), &r->info);
      }
    } else {
      for (int i = 0; i < 10; ++i) {
        if (descriptor().getInfoByIndex(c.handle(), i, &r->info) != 0) { printf("index %d refused\n", i); break; }
        std::string out = "/tmp/robust/out" + std::to_string(i);
        // Leftovers of an earlier run would otherwise be reported below as this extraction's
        // result.
        std::filesystem::remove_all(out);
        int32_t e = descriptor().extractToFile(c.handle(), &r->info, out.c_str());
        std::error_code ec;
        // file_size throws for a missing path, so -1 stands in unless a regular file is there.
        printf("index %d %s size=%lld -> %d exists=%d dir=%d fsize=%lld\n", i, r->info.itemName, (long long)r->info.size64, e, (int)std::filesystem::exists(out), (int)std::filesystem::is_directory(out), std::filesystem::is_regular_file(out) ? (long long)std::filesystem::file_size(out) : -1LL);
      }
    }
  }
}
