// ItemIndex: what the reader learnt of every item header it has read, kept compactly so that item
// information, the count and the archive file list need no second pass over the archive.
//
// Items are appended in header order; item i is the i-th entry. Paths (UTF-8, each followed by a
// NUL) and link targets live in a pool of chunks that never move, so a path stays where it is for the
// life of the index. Once entries and pool together would pass the byte limit, the index stops growing
// (full()): later items are then read from the archive each time they are needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

// The facts of one item header that the container and the page need.
struct ItemFacts {
  uint64_t unpackedSize = 0;
  uint64_t packedSize = 0;
  uint64_t modified = 0;       // 100 ns units since 1601-01-01 UTC; 0 when the header has none
  uint32_t headerFlags = 0;    // the library's RHDF_* bits
  uint32_t dictionaryKiB = 0;  // the window the item's decoding needs
  uint32_t redirType = 0;      // 0: none; 1-3: symbolic link or junction; 4: hard link; 5: file copy
  bool solid = false;          // the archive is solid: reaching an item decodes the ones before it
  uint8_t kind = 0;            // QVX_ITEM_KIND_*: file, folder, symbolic link, junction, hard link, copy

  bool encrypted() const { return (headerFlags & kEncrypted) != 0; }
  bool directory() const { return (headerFlags & kDirectory) != 0; }
  // A directory entry without data, which a walk passes over.
  bool emptyDirectory() const { return directory() && static_cast<uint32_t>(unpackedSize) == 0; }
  // A link in the file system's sense: its stated size counts the target text, not content.
  bool isSymbolicLink() const { return redirType >= 1 && redirType <= 3; }
  // A hard link or file copy: the content is that of an earlier item, named by the target.
  bool refersToContent() const { return redirType == 4 || redirType == 5; }

  static constexpr uint32_t kEncrypted = 0x04;  // RHDF_ENCRYPTED
  static constexpr uint32_t kDirectory = 0x20;  // RHDF_DIRECTORY
};

class ItemIndex {
 public:
  static constexpr size_t kDefaultByteLimit = size_t{256} << 20;

  explicit ItemIndex(size_t byteLimit = kDefaultByteLimit) : byteLimit_(byteLimit) {}

  int32_t size() const { return static_cast<int32_t>(entries_.size()); }
  // No further item can be added (the byte limit was reached).
  bool full() const { return full_; }
  // Appends item size(); false (nothing added, full() from then on) when it would pass the limit.
  bool append(const ItemFacts& facts, std::string_view path, std::string_view target);
  // Room for a text of up to `capacity` bytes and its NUL at the end of the pool, for a caller that
  // converts straight into it; null when the limit forbids. The next append may pass the text as
  // `path` or `target` from there without a copy.
  char* reserveText(size_t capacity);
  void clear();

  ItemFacts facts(int32_t index) const;
  // NUL-terminated; valid as long as the index (until clear()).
  std::string_view path(int32_t index) const;
  std::string_view target(int32_t index) const;
  // The last item before `before` whose path equals `path` (either separator matching the other), or
  // -1.
  int32_t findEarlier(std::string_view path, int32_t before) const;

  size_t bytesUsed() const;
  void setByteLimitForTesting(size_t limit) { byteLimit_ = limit; }

 private:
  struct Entry {
    uint64_t unpackedSize;
    uint64_t packedSize;
    uint64_t modified;
    const char* path;
    const char* target;  // null without one
    uint32_t pathLength;
    uint32_t targetLength;
    uint32_t headerFlags;
    uint32_t dictionaryKiB;
    uint8_t redirType;
    bool solid;
    uint8_t kind;
  };
  static_assert(sizeof(Entry) == 64, "an index entry stays compact");

  static constexpr size_t kChunkSize = 64 * 1024;

  const char* store(std::string_view text);
  static uint64_t pathHash(std::string_view path);

  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunkUsed_ = 0;      // bytes taken in the last chunk
  size_t chunkCapacity_ = 0;  // its size
  size_t poolBytes_ = 0;      // all chunks together
  size_t byteLimit_;
  bool full_ = false;
  // Path hash to the items of that hash, built on the first lookup and extended by later ones.
  mutable std::unordered_multimap<uint64_t, int32_t> byPath_;
  mutable int32_t hashedCount_ = 0;
};
