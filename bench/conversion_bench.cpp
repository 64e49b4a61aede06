// Throughput of the two text directions on 1 MiB of UTF-8 text (bytes/second counts the UTF-8 side):
// plain ASCII, which takes the short cuts, and mixed text (Latin accents, CJK, emoji), which converts.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/conversion.h"

namespace {

// 1,048,576 bytes.
constexpr size_t kTextBytes = 1 << 20;

std::string asciiText() {
  const std::string line = "archive/folder/file name 0123456789.txt\r\n";
  std::string text;
  while (text.size() + line.size() <= kTextBytes) text += line;
  // The 41-byte line fits 25,575 times, leaving 1 byte to fill, so the text has exactly
  // kTextBytes.
  text.append(kTextBytes - text.size(), 'x');
  return text;
}

std::string mixedText() {
  // 1, 2, 3 and 4-byte sequences; whole pieces only, so the text stays well-formed.
  const std::string piece =
      "Gr\xC3\xBC\xC3\x9F"
      "e/\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80 caf\xC3\xA9 file.txt ";
  std::string text;
  while (text.size() + piece.size() <= kTextBytes) text += piece;
  // The 35-byte piece fits 29,959 times and leaves 11 bytes; one-byte filler reaches the exact
  // size without cutting a sequence.
  text.append(kTextBytes - text.size(), 'x');
  return text;
}

std::u16string toUtf16(const std::string& utf8) {
  DUiString wide;
  wide.assignUtf8(utf8.data(), static_cast<int64_t>(utf8.size()));
  return std::u16string(wide.str(), static_cast<size_t>(wide.length()));
}

void utf16ToUtf8(benchmark::State& state, const std::string& utf8) {
  // Prepared before the loop, so this conversion is not timed.
  const std::u16string units = toUtf16(utf8);
  for (auto _ : state) {
    // A new object each round, so its construction and destruction are part of the measured time.
    DUtf8StringFromUiString converted(units.data(), static_cast<int64_t>(units.size()));
    benchmark::DoNotOptimize(converted.str());
    // Converting back must give the original number of UTF-8 bytes; the content itself is not
    // compared.
    if (converted.length() != static_cast<int64_t>(utf8.size())) state.SkipWithError("wrong length");
  }
  // Counts UTF-8 bytes although the input here is UTF-16, so both directions can be compared.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}

void utf8ToUtf16(benchmark::State& state, const std::string& utf8) {
  // One string is assigned again in each round, unlike the other direction, which constructs its
  // result anew.
  DUiString wide;
  for (auto _ : state) {
    wide.assignUtf8(utf8.data(), static_cast<int64_t>(utf8.size()));
    benchmark::DoNotOptimize(wide.str());
  }
  if (wide.length() == 0) state.SkipWithError("nothing converted");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}

// The text is built before the helper's loop starts, outside the timing.
void BM_Utf16ToUtf8_Ascii(benchmark::State& state) { utf16ToUtf8(state, asciiText()); }
void BM_Utf16ToUtf8_Mixed(benchmark::State& state) { utf16ToUtf8(state, mixedText()); }
void BM_Utf8ToUtf16_Ascii(benchmark::State& state) { utf8ToUtf16(state, asciiText()); }
void BM_Utf8ToUtf16_Mixed(benchmark::State& state) { utf8ToUtf16(state, mixedText()); }

BENCHMARK(BM_Utf16ToUtf8_Ascii);
BENCHMARK(BM_Utf16ToUtf8_Mixed);
BENCHMARK(BM_Utf8ToUtf16_Ascii);
BENCHMARK(BM_Utf8ToUtf16_Mixed);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
