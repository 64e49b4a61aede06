// ItemIndex: what the reader learnt of every item header it has read, kept compactly so that item
// information, the count and the archive file list need no second pass over the archive.
//
// Items are appended in header order; item i is the i-th entry. Paths (UTF-8, each followed by a
// NUL, and a link target right after its path) live in a pool of chunks that never move, so a path
// stays where it is for the life of the index. Once entries and pool together would pass their share
// of the byte limit, the index stops growing (full()): later items are then read from the archive
// each time they are needed, starting from the nearest header whose place the sparse part holds
// (every sparseStride()-th header after the last entry), so that reaching one reads at most
// sparseStride() headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

// Where an item's header begins: the volume (0 for the archive's first, counted in set order) and
// the header block's offset in it. Offset 0 (where the signature stands) means not known.
struct HeaderPlace {
  uint64_t offset = 0;
  uint32_t volume = 0;

  bool known() const { return offset != 0; }
  bool operator==(const HeaderPlace&) const = default;
};

// The facts of one item header that the container and the page need.
struct ItemFacts {
  HeaderPlace place;
  uint64_t unpackedSize = 0;
  uint64_t packedSize = 0;       // in the volume where the item begins
  uint64_t continuedPacked = 0;  // in the later volumes of an item split over them, once read
  uint64_t modified = 0;         // 100 ns units since 1601-01-01 UTC; 0 when the header has none
  uint32_t headerFlags = 0;      // the library's RHDF_* bits
  uint32_t dictionaryKiB = 0;    // the window the item's decoding needs
  uint32_t redirType = 0;        // 0: none; 1-3: symbolic link or junction; 4: hard link; 5: file copy
  bool solid = false;            // the archive is solid: reaching an item decodes the ones before it
  uint8_t kind = 0;              // QVX_ITEM_KIND_*: file, folder, symbolic link, junction, hard link, copy

  bool encrypted() const { return (headerFlags & kEncrypted) != 0; }
  bool continuesInNextVolume() const { return (headerFlags & kSplitAfter) != 0; }
  uint64_t packedTotal() const { return packedSize + continuedPacked; }
  bool directory() const { return (headerFlags & kDirectory) != 0; }
  // A directory entry without data, which a walk passes over.
  bool emptyDirectory() const { return directory() && static_cast<uint32_t>(unpackedSize) == 0; }
  // A link in the file system's sense: its stated size counts the target text, not content.
  bool isSymbolicLink() const { return redirType >= 1 && redirType <= 3; }
  // A hard link or file copy: the content is that of an earlier item, named by the target.
  bool refersToContent() const { return redirType == 4 || redirType == 5; }

  static constexpr uint32_t kSplitAfter = 0x02;  // RHDF_SPLITAFTER
  static constexpr uint32_t kEncrypted = 0x04;   // RHDF_ENCRYPTED
  static constexpr uint32_t kDirectory = 0x20;   // RHDF_DIRECTORY
};

class ItemIndex {
 public:
  static constexpr size_t kDefaultByteLimit = size_t{256} << 20;

  // Headers of the sparse part apart, at first; the stride doubles when the part would pass its
  // share of the byte limit.
  static constexpr int32_t kInitialSparseStride = 64;

  explicit ItemIndex(size_t byteLimit = kDefaultByteLimit) : byteLimit_(byteLimit) {}

  int32_t size() const { return static_cast<int32_t>(entries_.size()); }
  // No further item can be added (the byte limit was reached).
  bool full() const { return full_; }
  // Appends item size(); false (nothing added, full() from then on) when it would pass the limit.
  bool append(const ItemFacts& facts, std::string_view path, std::string_view target);
  // Room for a text of up to `capacity` bytes and its NUL at the end of the pool, for a caller that
  // converts straight into it; null when the limit forbids. The next append may pass the text as
  // `path` from there without a copy.
  char* reserveText(size_t capacity);
  void clear();

  ItemFacts facts(int32_t index) const;
  // The packed bytes of item `index`'s parts in later volumes, once they were passed (the largest
  // told counts: a pass that met a missing volume tells less); only for an item that continues.
  void noteContinuedPacked(int32_t index, uint64_t bytes);
  bool continuedPackedKnown(int32_t index) const { return continued_.count(index) != 0; }
  // NUL-terminated; valid as long as the index (until clear()).
  std::string_view path(int32_t index) const;
  std::string_view target(int32_t index) const;
  // The last item before `before` whose path equals `path` (either separator matching the other), or
  // -1.
  int32_t findEarlier(std::string_view path, int32_t before) const;

  // Past a full index: the reader tells the place of every header it reads beyond the last entry,
  // in item order; every sparseStride()-th one from the first beyond is kept.
  void notePlaceBeyond(int32_t index, HeaderPlace place);
  struct KnownPlace {
    int32_t index = -1;  // -1: none, reading starts at the archive's first header
    HeaderPlace place;
  };
  // Where reading towards `index` may start: the item itself when it has an entry; past the entries
  // the nearest sparse place at or before it, else the last entry. Index -1 when that place is not
  // known.
  KnownPlace placeAtOrBefore(int32_t index) const;
  int32_t sparseStride() const { return sparseStride_; }

  size_t bytesUsed() const;
  void setByteLimitForTesting(size_t limit) { byteLimit_ = limit; }

 private:
  struct Entry {
    uint64_t unpackedSize;
    uint64_t packedSize;
    uint64_t modified;
    uint64_t headerOffset;
    const char* path;  // the target, when there is one, follows the path's NUL
    uint32_t pathLength;
    uint32_t targetLength;
    uint32_t headerFlags;
    uint32_t dictionaryKiB;
    uint32_t headerVolume;
    uint8_t redirType;
    bool solid;
    uint8_t kind;
  };
  static_assert(sizeof(Entry) == 64, "an index entry stays compact");
  static_assert(sizeof(HeaderPlace) == 16, "a sparse place stays compact");

  static constexpr size_t kChunkSize = 64 * 1024;

  const char* store(std::string_view path, std::string_view target);
  static uint64_t pathHash(std::string_view path);
  size_t sparseBudget() const;
  size_t denseLimit() const { return byteLimit_ - sparseBudget(); }
  void thinSparse();

  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunkUsed_ = 0;      // bytes taken in the last chunk
  size_t chunkCapacity_ = 0;  // its size
  size_t poolBytes_ = 0;      // all chunks together
  size_t byteLimit_;
  bool full_ = false;
  // The place of item size() + k * sparseStride_ at k.
  std::vector<HeaderPlace> sparse_;
  int32_t sparseStride_ = kInitialSparseStride;
  // Path hash to the items of that hash, built on the first lookup and extended by later ones.
  mutable std::unordered_multimap<uint64_t, int32_t> byPath_;
  mutable int32_t hashedCount_ = 0;
  // Only items split over volumes have an entry here: the others pay nothing for it.
  std::unordered_map<int32_t, uint64_t> continued_;
};
