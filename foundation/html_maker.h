// HTML pages built as UTF-8 text in a DString: the document frame, escaped body text, labelled
// fields and two-column field tables. The markup (letter case included) is part of the output
// format the host indexes; do not change a literal without changing every reader of the pages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "foundation/conversion.h"
#include "foundation/dstring.h"

// Appends `text` (0-terminated, null: nothing) with the title escaping: LF -> "<BR>", CR dropped,
// " & ' < > as entities, other bytes below 32 as "&#N;", every other byte (UTF-8 included) as is.
void appendHtmlEscaped(DString& out, const char* text);

// An ordered list of texts. A field table reads it as alternating name, value, name, value...
// Reading outside 0 .. count() - 1 gives the empty text.
class DStringList {
 public:
  DStringList() = default;
  DStringList(std::initializer_list<const char*> texts);

  void add(const char* text);                 // null adds an empty text
  void add(const char* text, int64_t count);  // count bytes (may hold 0 bytes)
  void clear();
  int64_t count() const { return static_cast<int64_t>(offsets_.size()); }
  const char* at(int64_t index) const;  // never null

 private:
  DString texts_;                 // every text followed by its terminator, back to back
  std::vector<int64_t> offsets_;  // where each text starts in texts_
};

// One flag byte per table row. Bytes beyond the count read as the fill value once the storage
// holds them; growth goes to the larger of the need and twice the capacity.
class DByteArray {
 public:
  // Obtains `capacity` bytes set to `fillValue` (0 without the fill flag); std::bad_alloc on failure.
  DByteArray(int32_t capacity, uint8_t fillValue, bool fillNewBytes);
  DByteArray(const DByteArray&) = delete;
  DByteArray& operator=(const DByteArray&) = delete;
  ~DByteArray();

  // Makes room for `n` entries and raises the count to n when lower; throws std::bad_alloc.
  void ensureCount(int32_t n);
  uint8_t get(int32_t index) const;        // outside the storage: the fill value
  void set(int32_t index, uint8_t value);  // grows as needed
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }

 private:
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  uint8_t* storage_ = nullptr;
  uint8_t fillValue_ = 0;
  int32_t fillFlag_ = 0;
};

class CHtmlMaker;

// A two-column table of field names and values, written into a maker's html.
// Row k shows the texts 2k (name) and 2k + 1 (value) of `fields`.
class HtmlFieldTable {
 public:
  // The defaults of CHtmlMaker::fieldTable: no styles, room for 32 row flags all 0, name column
  // 20 % wide, comments on, no markers. Throws std::bad_alloc when the flags cannot be had.
  explicit HtmlFieldTable(const DStringList* fieldList, bool underscore = false);
  virtual ~HtmlFieldTable();

  // Appends the table to maker.html(); nothing when the list is null or empty.
  void write(CHtmlMaker& maker);

  const DStringList* fields;
  const DStringList* styles = nullptr;  // one CSS declaration per row, or null
  DByteArray rawValues;                 // non-zero: the row's value is written verbatim
  bool underscoreNames = false;         // spaces in names become "_"
  bool fieldMarkers = false;            // "**" rows skipped; values framed by bytes 4 and 5
  bool noFieldComments = false;         // no "<!-- field: " comments
  int32_t nameWidthPercent = 20;        // > 0: width of the name column in percent

 private:
  void writeRow(CHtmlMaker& maker, const char* name, const char* value, const char* style, bool raw);
};

// Builds one page at a time. Everything appends to html() except the two document starts, which
// empty it first. The owner may take and empty html() at any point.
class CHtmlMaker {
 public:
  CHtmlMaker();
  virtual ~CHtmlMaker();
  virtual void lineBreak();
  virtual void paragraph();
  virtual void rule();
  virtual void beginDocument(const char* title);  // null title: empty
  virtual void beginTypedDocument(const char* title, const char* typeName, int32_t typeId);
  virtual void comment(const char* text);                   // null: an empty comment
  virtual void field(const char* name, const char* value);  // null name: no label; null value: empty
  virtual void fieldTable(const DStringList* fields, bool underscoreNames);
  virtual void endDocument();

  // Appends UTF-8 text as HTML body text (null: nothing). ASCII is translated byte by byte; from
  // the first non-ASCII byte on the rest becomes character references of its code points.
  void writeText(const char* utf8);

  DString& html() { return html_; }
  const DString& html() const { return html_; }

  bool useClasses = false;  // field tables: CSS class hooks instead of inline presentation

 private:
  void writeWideText(const char* utf8);

  DUiString wideText_;  // scratch space of writeText for non-ASCII text
  DString html_;
};
