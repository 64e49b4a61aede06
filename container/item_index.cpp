#include "container/item_index.h"

#include <algorithm>
#include <cstring>

namespace {

bool samePath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool separators = (a[i] == '/' || a[i] == '\\') && (b[i] == '/' || b[i] == '\\');
    if (a[i] != b[i] && !separators) return false;
  }
  return true;
}

}  // namespace

size_t ItemIndex::bytesUsed() const { return entries_.capacity() * sizeof(Entry) + poolBytes_; }

char* ItemIndex::reserveText(size_t capacity) {
  if (full_) return nullptr;
  const size_t need = capacity + 1;
  if (chunkCapacity_ - chunkUsed_ >= need) return chunks_.back().get() + chunkUsed_;
  // Chunks grow from 4 KiB to 64 KiB, so that a small archive takes little.
  const size_t next = std::min(std::max(2 * chunkCapacity_, size_t{4096}), kChunkSize);
  const size_t size = std::max(need, next);
  if (bytesUsed() + size > byteLimit_) {
    full_ = true;
    return nullptr;
  }
  chunks_.push_back(std::make_unique<char[]>(size));
  poolBytes_ += size;
  chunkCapacity_ = size;
  chunkUsed_ = 0;
  return chunks_.back().get();
}

// The text into the pool, unless it already stands at the pool's free end (converted there).
const char* ItemIndex::store(std::string_view text) {
  char* at = reserveText(text.size());
  if (at == nullptr) return nullptr;
  if (at != text.data()) std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\0';
  chunkUsed_ += text.size() + 1;
  return at;
}

bool ItemIndex::append(const ItemFacts& facts, std::string_view path, std::string_view target) {
  if (full_) return false;
  // Growth doubles the entries: count what they would hold after it.
  const size_t entryBytes = std::max(entries_.capacity(), 2 * (entries_.size() + 1)) * sizeof(Entry);
  if (entries_.size() == entries_.capacity() && entryBytes + poolBytes_ > byteLimit_) {
    full_ = true;
    return false;
  }
  Entry entry{};
  entry.unpackedSize = facts.unpackedSize;
  entry.packedSize = facts.packedSize;
  entry.modified = facts.modified;
  entry.headerFlags = facts.headerFlags;
  entry.dictionaryKiB = facts.dictionaryKiB;
  entry.redirType = static_cast<uint8_t>(facts.redirType);
  entry.solid = facts.solid;
  entry.kind = facts.kind;
  entry.path = store(path);
  entry.pathLength = static_cast<uint32_t>(path.size());
  if (!target.empty()) {
    entry.target = store(target);
    entry.targetLength = static_cast<uint32_t>(target.size());
  }
  if (entry.path == nullptr || (!target.empty() && entry.target == nullptr)) return false;
  entries_.push_back(entry);
  return true;
}

void ItemIndex::clear() {
  entries_.clear();
  chunks_.clear();
  chunkUsed_ = chunkCapacity_ = poolBytes_ = 0;
  full_ = false;
  byPath_.clear();
  hashedCount_ = 0;
}

// FNV-1a with both separators counted as one, so that a target names its item on either platform.
uint64_t ItemIndex::pathHash(std::string_view path) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : path) {
    hash ^= static_cast<unsigned char>(c == '\\' ? '/' : c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

ItemFacts ItemIndex::facts(int32_t index) const {
  const Entry& e = entries_[static_cast<size_t>(index)];
  ItemFacts facts;
  facts.unpackedSize = e.unpackedSize;
  facts.packedSize = e.packedSize;
  facts.modified = e.modified;
  facts.headerFlags = e.headerFlags;
  facts.dictionaryKiB = e.dictionaryKiB;
  facts.redirType = e.redirType;
  facts.solid = e.solid;
  facts.kind = e.kind;
  return facts;
}

std::string_view ItemIndex::path(int32_t index) const {
  const Entry& e = entries_[static_cast<size_t>(index)];
  return {e.path, e.pathLength};
}

std::string_view ItemIndex::target(int32_t index) const {
  const Entry& e = entries_[static_cast<size_t>(index)];
  if (e.target == nullptr) return {};
  return {e.target, e.targetLength};
}

int32_t ItemIndex::findEarlier(std::string_view path, int32_t before) const {
  for (; hashedCount_ < size(); ++hashedCount_)
    byPath_.emplace(pathHash(this->path(hashedCount_)), hashedCount_);
  int32_t found = -1;
  const auto [first, last] = byPath_.equal_range(pathHash(path));
  for (auto it = first; it != last; ++it) {
    if (it->second < before && it->second > found && samePath(this->path(it->second), path))
      found = it->second;
  }
  return found;
}
