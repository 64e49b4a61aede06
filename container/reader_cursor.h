// Where the reader's cursor stands: one state and one index.
//   before first: after an open or a rewind; the next header read gets item 0. The index is the item
//                 still under the cursor from before the rewind (-1 after an open).
//   on item:      the header of item `index` was read.
//   failed:       the read of item `index` failed (the end of the archive or an error).
// The number of headers read is derived from them: 0 before the first, index + 1 otherwise, which is
// also the index the next read gets.
#pragma once

#include <cassert>
#include <cstdint>

class ReaderCursor {
 public:
  enum class State : uint8_t { kBeforeFirst, kOnItem, kFailed };

  // A new reader's cursor: before the first item, current index 0.
  ReaderCursor() = default;

  State state() const { return state_; }
  int64_t currentIndex() const { return index_; }
  int64_t headersRead() const { return state_ == State::kBeforeFirst ? 0 : index_ + 1; }
  bool onItem() const { return state_ == State::kOnItem; }
  bool onItem(int64_t index) const { return onItem() && index_ == index; }

  // Just opened: before item 0, with no item under the cursor.
  void opened() { moveTo(State::kBeforeFirst, -1); }
  // Back before item 0; the item under the cursor stays until the next read.
  void rewind() { moveTo(State::kBeforeFirst, index_); }
  // The read of item `index` ended: on it, or failed there.
  void arrive(int64_t index, bool found) { moveTo(found ? State::kOnItem : State::kFailed, index); }

 private:
  void moveTo(State state, int64_t index) {
    state_ = state;
    index_ = index;
    assert(index_ >= -1 && (state_ == State::kBeforeFirst || index_ >= 0) && "a read item has an index");
  }

  State state_ = State::kBeforeFirst;
  int64_t index_ = 0;
};
