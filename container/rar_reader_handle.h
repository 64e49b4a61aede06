// One library handle on the reader's archive: a list handle (RAR_OM_LIST) reads headers and skips
// data by seeking; a data handle (RAR_OM_EXTRACT) decodes. The handle knows where it stands and
// refuses a move the library cannot make from there; it logs nothing.
#pragma once

#include <cstdint>

#include "container/item_index.h"
#include "container/rar_reader.h"
#include "foundation/dstring.h"
#include "include/qvx_parser.h"

// The library's header needs the system's types declared before it.
// clang-format off
#include "platform/unrar_system_types.h"
#include <unrar/dll.hpp>
#include <unrar/header_seek.hpp>
#include <unrar/header_damage.hpp>
#include <unrar/split_packed_size.hpp>
// clang-format on

// The library's name fields and the link target it copies: wide units, NUL-terminated when shorter.
inline constexpr size_t kNameField = sizeof(RARHeaderDataEx::FileNameW) / sizeof(wchar_t);
inline constexpr size_t kTargetField = 2048;
// The unpacked size a header states when it does not know it.
inline constexpr uint64_t kUndefinedSize = 0x7FFFFFFF7FFFFFFFull;

// The library's words for a header that fails its checksum or is malformed.
inline constexpr const char* kCorruptHeaderWords = "Corrupt header is found";

// The library's own words for a failure that shows the archive damaged; null for the failures that
// do not (the end, a missing password, the module's own bounds, a refused stream).
const char* damageWords(int32_t result, bool onHeader);
// The name of a library code as its header gives it ("ERAR_MISSING_PASSWORD"); null for one this
// module does not name.
const char* libraryCodeName(int32_t result);

class RarReader::Handle {
 public:
  Handle(RarReader& owner, unsigned int mode) : owner_(owner), mode_(mode) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Opens (again) before item 0. `open` receives the library's open data; a comment buffer may be
  // given there by the caller.
  bool open(RAROpenArchiveDataEx& data);
  bool reopen();
  void close();

  bool usable() const { return stand_ != Stand::kClosed && stand_ != Stand::kStuck; }
  bool isListHandle() const { return mode_ == RAR_OM_LIST; }
  int32_t position() const { return position_; }
  bool dataPending() const { return stand_ == Stand::kDataAhead; }
  // Moving to the next header costs no decoding: the data ahead is consumed, empty, or skipping it is
  // a seek.
  bool cheapToAdvance() const;

  // The next item header, passing the data of the current item first. The continuation header of a
  // file split over volumes, which the extract mode hands out after such a file, is passed as well.
  int32_t readNext();
  // Stands the handle right before item `index`, whose header is at `place`, as if the items before
  // it had been read: the next readNext reads it. A closed handle is opened first, a stuck one
  // moves as it is. False when the library cannot go there (the handle is then stuck).
  bool seekTo(int32_t index, const HeaderPlace& place);
  // Whether the last failure of readNext was the header read itself (else passing data).
  bool failedOnHeader() const { return failedOnHeader_; }
  // What the header reads found damaged since the last call (RAR_DAMAGE_*), whether or not they
  // succeeded; cleared by the call.
  // The packed bytes of continuation parts readNext passed since the last call: they belong to the
  // item the handle stood on before that read. Cleared by the call.
  uint64_t takePassedContinuation() {
    const uint64_t passed = passedContinuation_;
    passedContinuation_ = 0;
    return passed;
  }
  unsigned int takeDamage() {
    const unsigned int damage = damage_;
    damage_ = 0;
    return damage;
  }
  // Decodes the current item's data into the callback. The handle stands after the item when the
  // library succeeded; otherwise somewhere inside it, and only a reopen makes it usable again.
  int32_t test();
  // The handle stands somewhere the library cannot go on from: only a reopen helps.
  void markStuck() { standAt(Stand::kStuck, position_); }

  ItemFacts facts() const;
  // Where the current item's header begins.
  const HeaderPlace& place() const { return place_; }
  void path(DString& out) const;
  // The path straight into `out`, which has room for 4 * units bytes (units: pathUnits()); returns
  // its length.
  size_t pathUnits() const;
  size_t pathInto(char* out, size_t units) const;
  void target(DString& out) const;
  // The volume that holds the header read last (the archive's name before the first read).
  void volumeName(DString& out) const;

 private:
  int32_t process(int operation);
  int32_t fail(int32_t result) {
    markStuck();
    return result;
  }
  bool storesNoDate() const;
  void notePlace();
  void noteWhatTheReadPassed();
  uint8_t kind() const;

  static constexpr unsigned int kHostUnix = 3;  // the library's HostOS for Unix and its kin

  // Where the handle stands; every change of it goes through here.
  enum class Stand {
    kClosed,
    kBeforeFirst,   // open, before item position + 1 (0 after an open, any after a seek)
    kDataAhead,     // on item `position`, its data ahead
    kDataConsumed,  // on item `position`, its data behind
    kStuck,         // inside data or after a failed read: no further move without a reopen
  };
  void standAt(Stand stand, int32_t position) {
    stand_ = stand;
    position_ = position;
  }

  RarReader& owner_;
  const unsigned int mode_;
  HANDLE handle_ = nullptr;
  Stand stand_ = Stand::kClosed;
  int32_t position_ = -1;  // the item whose header was read last; -1 before the first
  bool solid_ = false;
  HeaderPlace place_;
  bool failedOnHeader_ = false;
  unsigned int damage_ = 0;
  uint64_t passedContinuation_ = 0;
  // The library packs its records to single bytes; its wide fields must still sit on wchar_t bounds.
  alignas(alignof(wchar_t)) RARHeaderDataEx header_{};
  wchar_t target_[kTargetField] = {};
};
