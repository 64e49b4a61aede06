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

size_t ItemIndex::bytesUsed() const {
  return entries_.capacity() * sizeof(Entry) + poolBytes_ + sparse_.capacity() * sizeof(HeaderPlace);
}

// A sixty-fourth of the limit, held back from the entries for the places past them; none when it
// would not hold the two places that thinning needs.
size_t ItemIndex::sparseBudget() const {
  const size_t budget = byteLimit_ / 64;
  return budget >= 2 * sizeof(HeaderPlace) ? budget : 0;
}

char* ItemIndex::reserveText(size_t capacity) {
  if (full_) return nullptr;
  const size_t need = capacity + 1;
  if (chunkCapacity_ - chunkUsed_ >= need) return chunks_.back().get() + chunkUsed_;
  // Chunks grow from 4 KiB to 64 KiB, so that a small archive takes little.
  const size_t next = std::min(std::max(2 * chunkCapacity_, size_t{4096}), kChunkSize);
  const size_t size = std::max(need, next);
  if (bytesUsed() + size > denseLimit()) {
    full_ = true;
    return nullptr;
  }
  chunks_.push_back(std::make_unique<char[]>(size));
  poolBytes_ += size;
  chunkCapacity_ = size;
  chunkUsed_ = 0;
  return chunks_.back().get();
}

// The path and, after its NUL, the target into the pool; the path is not copied when it already
// stands at the pool's free end (converted there) and the target fits behind it.
const char* ItemIndex::store(std::string_view path, std::string_view target) {
  const size_t size = path.size() + 1 + (target.empty() ? 0 : target.size() + 1);
  char* at = reserveText(size - 1);
  if (at == nullptr) return nullptr;
  if (at != path.data()) std::memcpy(at, path.data(), path.size());
  at[path.size()] = '\0';
  if (!target.empty()) {
    std::memcpy(at + path.size() + 1, target.data(), target.size());
    at[size - 1] = '\0';
  }
  chunkUsed_ += size;
  return at;
}

bool ItemIndex::append(const ItemFacts& facts, std::string_view path, std::string_view target) {
  if (full_) return false;
  // Growth doubles the entries: count what they would hold after it.
  const size_t entryBytes = std::max(entries_.capacity(), 2 * (entries_.size() + 1)) * sizeof(Entry);
  if (entries_.size() == entries_.capacity() && entryBytes + poolBytes_ > denseLimit()) {
    full_ = true;
    return false;
  }
  Entry entry{};
  entry.unpackedSize = facts.unpackedSize;
  entry.packedSize = facts.packedSize;
  entry.modified = facts.modified;
  entry.headerOffset = facts.place.offset;
  entry.headerVolume = facts.place.volume;
  entry.headerFlags = facts.headerFlags;
  entry.dictionaryKiB = facts.dictionaryKiB;
  entry.redirType = static_cast<uint8_t>(facts.redirType);
  entry.solid = facts.solid;
  entry.kind = facts.kind;
  entry.path = store(path, target);
  if (entry.path == nullptr) return false;
  entry.pathLength = static_cast<uint32_t>(path.size());
  entry.targetLength = static_cast<uint32_t>(target.size());
  entries_.push_back(entry);
  return true;
}

void ItemIndex::notePlaceBeyond(int32_t index, HeaderPlace place) {
  if (!full_ || index < size() || !place.known()) return;
  const int32_t beyond = index - size();
  if (beyond % sparseStride_ != 0 || static_cast<size_t>(beyond / sparseStride_) != sparse_.size()) return;
  const size_t budgetPlaces = sparseBudget() / sizeof(HeaderPlace);
  if (budgetPlaces == 0) return;
  if (sparse_.size() == budgetPlaces) {
    thinSparse();
    return notePlaceBeyond(index, place);  // a place of the doubled stride, or none
  }
  if (sparse_.size() == sparse_.capacity())
    sparse_.reserve(std::min(std::max(2 * sparse_.capacity(), size_t{16}), budgetPlaces));
  sparse_.push_back(place);
}

// Doubles the stride, keeping the places that are still on it.
void ItemIndex::thinSparse() {
  size_t kept = 0;
  for (size_t k = 0; k < sparse_.size(); k += 2) sparse_[kept++] = sparse_[k];
  sparse_.resize(kept);
  sparseStride_ *= 2;
}

ItemIndex::KnownPlace ItemIndex::placeAtOrBefore(int32_t index) const {
  if (index < 0) return {};
  if (index >= size()) {
    if (!sparse_.empty()) {
      const size_t k = std::min(static_cast<size_t>((index - size()) / sparseStride_), sparse_.size() - 1);
      return {size() + static_cast<int32_t>(k) * sparseStride_, sparse_[k]};
    }
    index = size() - 1;  // the last entry, if any
    if (index < 0) return {};
  }
  const Entry& e = entries_[static_cast<size_t>(index)];
  if (e.headerOffset == 0) return {};
  return {index, {e.headerOffset, e.headerVolume}};
}

void ItemIndex::clear() {
  entries_.clear();
  chunks_.clear();
  chunkUsed_ = chunkCapacity_ = poolBytes_ = 0;
  full_ = false;
  sparse_.clear();
  sparse_.shrink_to_fit();
  sparseStride_ = kInitialSparseStride;
  byPath_.clear();
  hashedCount_ = 0;
  continued_.clear();
}

// FNV-1a with both separators counted as one, so that a target names its item on either platform.
uint64_t ItemIndex::pathHash(std::string_view path) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : path) {
    // Must treat separators as samePath() does, or equal paths would land under different hashes
    // and never be compared.
    hash ^= static_cast<unsigned char>(c == '\\' ? '/' : c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

ItemFacts ItemIndex::facts(int32_t index) const {
  const Entry& e = entries_[static_cast<size_t>(index)];
  ItemFacts facts;
  facts.place = {e.headerOffset, e.headerVolume};
  facts.unpackedSize = e.unpackedSize;
  facts.packedSize = e.packedSize;
  facts.modified = e.modified;
  facts.headerFlags = e.headerFlags;
  facts.dictionaryKiB = e.dictionaryKiB;
  facts.redirType = e.redirType;
  facts.solid = e.solid;
  facts.kind = e.kind;
  if (facts.continuesInNextVolume()) {
    const auto found = continued_.find(index);
    if (found != continued_.end()) facts.continuedPacked = found->second;
  }
  return facts;
}

void ItemIndex::noteContinuedPacked(int32_t index, uint64_t bytes) {
  uint64_t& known = continued_[index];
  known = std::max(known, bytes);
}

std::string_view ItemIndex::path(int32_t index) const {
  const Entry& e = entries_[static_cast<size_t>(index)];
  return {e.path, e.pathLength};
}

std::string_view ItemIndex::target(int32_t index) const {
  const Entry& e = entries_[static_cast<size_t>(index)];
  if (e.targetLength == 0) return {};
  return {e.path + e.pathLength + 1, e.targetLength};
}

int32_t ItemIndex::findEarlier(std::string_view path, int32_t before) const {
  for (; hashedCount_ < size(); ++hashedCount_)
    byPath_.emplace(pathHash(this->path(hashedCount_)), hashedCount_);
  int32_t found = -1;
  const auto [first, last] = byPath_.equal_range(pathHash(path));
  for (auto it = first; it != last; ++it) {
    // The order of equal hashes is not relied on, so the largest fitting index wins: with one path
    // at items 2, 5 and 9, a search before 9 gives 5.
    if (it->second < before && it->second > found && samePath(this->path(it->second), path))
      found = it->second;
  }
  return found;
}
