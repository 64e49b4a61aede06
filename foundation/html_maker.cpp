/*
 * Builds HTML pages as text in one growing string, which CHtmlMaker owns and its methods append
 * to. beginDocument or beginTypedDocument empties that string, so one of them has to come before
 * the content; endDocument closes the tags they opened. fieldTable makes a temporary
 * HtmlFieldTable, which reads a DStringList as name and value pairs, takes one flag per row from a
 * DByteArray and appends to the maker's own string. Values not flagged as raw pass through
 * writeText, which hands the rest of a text to writeWideText at the first non-ASCII byte. Titles
 * go through appendHtmlEscaped instead, which keeps UTF-8 bytes as they are.
 */
#include "foundation/html_maker.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "streams/allocator.h"

namespace {

// The charset has to be declared because titles keep their UTF-8 bytes; text from writeText is
// plain ASCII and would not depend on it.
constexpr char kContentTypeMeta[] =
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\n";
constexpr char kPageBreak[] =
    "<P style=\"page-break-before:always; border-top-style: dashed; border-top-width:thin; "
    "color:silver; \" ></P>";
// Starts with a blank because it is appended straight after "<table".
constexpr char kInlineTableAttributes[] =
    " bgcolor=\"#FFFFCC\" border=\"1\" cellpadding=\"2\" bordercolor=\"#EEEECC\" cellspacing=\"0\" "
    "style=\"{margin-top: 2mm;}\"";
constexpr char kFontOpen[] = "<Font face=\"Tahoma\" size=\"2\">";
constexpr char kFontClose[] = "</Font>";
// The opening stops before the name: the caller adds the name and the " -->". The closing comment
// is the same text with no name in it.
constexpr char kFieldCommentOpen[] = "<!-- field: ";
constexpr char kFieldCommentClose[] = "<!-- field: -->";
// Control bytes around a named value, by which the indexer tells which field a text belongs to.
constexpr char kStartMarker = 4;
constexpr char kEndMarker = 5;

void appendCharacterReference(DString& out, int32_t value) {
  out.append("&#");
  out.appendInt(value);
  out.appendChar(';');
}

// The entity of one of the four characters both escapings share, or null.
const char* markupEntity(uint32_t c) {
  // The apostrophe is left out because only the title escaping replaces it. The parameter is wide
  // enough for both the bytes of writeText and the UTF-16 units of writeWideText.
  switch (c) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return nullptr;
  }
}

// The attribute brings its own leading blank, so callers append it directly behind the tag name,
// and without classes the tag stays unchanged.
void appendClass(DString& out, bool useClasses, const char* cssClass) {
  if (!useClasses) return;
  out.append(" class=\"");
  out.append(cssClass);
  out.appendChar('"');
}

}  // namespace

void appendHtmlEscaped(DString& out, const char* text) {
  if (text == nullptr) return;
  const char* run = text;  // bytes that go out unchanged are appended a run at a time
  for (const char* p = text;; ++p) {
    // Unsigned, since a plain char may be negative for UTF-8 bytes, which would then fail the b >=
    // 32 test below and be written as references.
    const auto b = static_cast<unsigned char>(*p);
    const char* entity = markupEntity(b);
    // The terminator fails b >= 32 too, so the last run is flushed before the return. For "a<b"
    // the run "a" goes out at '<', then "&lt;", then "b" at the terminator.
    if (b >= 32 && b != '\'' && entity == nullptr) continue;
    out.append(run, p - run);
    run = p + 1;
    if (b == 0) return;
    if (entity != nullptr) {
      out.append(entity);
    } else if (b == '\'') {
      out.append("&#39;");
    } else if (b == '\n') {
      out.append("<BR>");
    } else if (b != '\r') {
      appendCharacterReference(out, b);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// DStringList

DStringList::DStringList(std::initializer_list<const char*> texts) {
  for (const char* text : texts) add(text);
}

void DStringList::add(const char* text) {
  // strlen must not be given null, so a null text is passed on with count 0 and still takes up an
  // index.
  add(text, text == nullptr ? 0 : static_cast<int64_t>(std::strlen(text)));
}

// One buffer for all texts: a list of names and values costs two allocations however long it is,
// and at() is a single index step.
void DStringList::add(const char* text, int64_t count) {
  // The source may be a pointer that at() returned. The copy lies outside the buffer, so the
  // nested call takes the normal path and the recursion ends after one level.
  if (text != nullptr && text >= texts_.str() && text < texts_.str() + texts_.capacity()) {
    const std::string copy(text, static_cast<size_t>(count));  // growing would free the source
    add(copy.data(), count);
    return;
  }
  // The offset has to be taken before the append, while the length is still the start of the new
  // text. Adding "ab" and then "c" to an empty list gives offsets 0 and 3, as the terminator
  // counts.
  offsets_.push_back(texts_.length());
  texts_.append(text, count);
  texts_.appendChar('\0');
}

void DStringList::clear() {
  texts_.clear();
  offsets_.clear();
}

const char* DStringList::at(int64_t index) const {
  // A list with an odd number of texts relies on this: its last name gets an empty value. A
  // returned pointer into texts_ holds only until the list is next changed, since growing frees
  // the old buffer.
  if (index < 0 || index >= count()) return "";
  return texts_.str() + offsets_[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------------------------
// DByteArray

DByteArray::DByteArray(int32_t capacity, uint8_t fillValue, bool fillNewBytes)
    : fillValue_(fillValue), fillFlag_(fillNewBytes ? 1 : 0) {
  if (capacity > 0) ensureCount(capacity);
  // ensureCount has raised the count along with the capacity; the bytes stay reserved and filled,
  // but no entry counts as used yet.
  count_ = 0;
}

DByteArray::~DByteArray() { heap::release(storage_); }

void DByteArray::ensureCount(int32_t n) {
  // With a capacity of 32, a need of 33 grows to 64 and a need of 100 to 100. The doubling is done
  // in 64 bits because it could overflow an int32_t.
  if (n > capacity_) {
    // At least doubling: a table of n rows copies its flags O(n) times in all.
    const int64_t doubled = 2 * static_cast<int64_t>(capacity_);
    const int64_t wanted = n > doubled ? n : doubled;
    if (wanted > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
    // The new block is obtained before the old one is released, so a failed allocation leaves the
    // array as it was.
    auto* fresh = static_cast<uint8_t*>(heap::tryAllocate(wanted));
    if (fresh == nullptr) throw std::bad_alloc();
    // At capacity 0 storage_ is null and there is nothing to copy.
    if (capacity_ > 0) std::memcpy(fresh, storage_, static_cast<size_t>(capacity_));
    // Without the fill flag new bytes are still defined: 0.
    std::memset(fresh + capacity_, fillFlag_ ? fillValue_ : 0, static_cast<size_t>(wanted - capacity_));
    heap::release(storage_);
    storage_ = fresh;
    capacity_ = static_cast<int32_t>(wanted);
  }
  // The count only goes up here; asking for fewer entries changes nothing.
  if (count_ < n) count_ = n;
}

uint8_t DByteArray::get(int32_t index) const {
  // The limit is the capacity, not the count: bytes between the two were filled when the storage
  // grew, so they are defined.
  if (index < 0 || index >= capacity_) return fillFlag_ ? fillValue_ : 0;
  return storage_[index];
}

void DByteArray::set(int32_t index, uint8_t value) {
  if (index < 0) return;
  // index + 1 would overflow for this one value.
  if (index == std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  ensureCount(index + 1);
  storage_[index] = value;
}

// ---------------------------------------------------------------------------------------------
// HtmlFieldTable

HtmlFieldTable::HtmlFieldTable(const DStringList* fieldList, bool underscore)
    : fields(fieldList), rawValues(32, 0, true), underscoreNames(underscore) {}

HtmlFieldTable::~HtmlFieldTable() = default;

void HtmlFieldTable::write(CHtmlMaker& maker) {
  if (fields == nullptr || fields->count() == 0) return;
  // This is the same string writeText appends to, so markup and values come out in call order.
  DString& out = maker.html();
  out.append("<table");
  if (maker.useClasses) {
    appendClass(out, true, "qvx-field-table");
  } else {
    out.append(kInlineTableAttributes);
  }
  out.appendChar('>');
  for (int64_t i = 0; i < fields->count(); i += 2) {
    // Every row has its flag, skipped rows too, so that row k always reads flag k.
    const int64_t row = i / 2;
    // Keeps rowIndex + 1 within int32_t.
    if (row >= std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
    const auto rowIndex = static_cast<int32_t>(row);
    rawValues.ensureCount(rowIndex + 1);
    // A style list shorter than the table gives empty texts for the later rows, which writeRow
    // treats as no style.
    const char* style = styles != nullptr ? styles->at(row) : nullptr;
    // At i = 4 this is row 2, made of texts 4 and 5 and flag 2.
    writeRow(maker, fields->at(i), fields->at(i + 1), style, rawValues.get(rowIndex) != 0);
  }
  out.append("</table>\r\n");
}

void HtmlFieldTable::writeRow(CHtmlMaker& maker, const char* name, const char* value, const char* style,
                              bool raw) {
  // Without fieldMarkers a "**" name is not skipped; it counts as a hidden label whose name keeps
  // the second asterisk.
  if (fieldMarkers && std::strncmp(name, "**", 2) == 0) return;
  const bool useClasses = maker.useClasses;
  DString& out = maker.html();

  // The name is copied because the underscores are written in place and the list must keep its own
  // text.
  DStringFixedBuffer<256> working;
  working.assign(name);
  if (underscoreNames && !isBlank(name)) {
    char* p = working.data();
    for (int64_t k = 0; k < working.length(); ++k) {
      if (p[k] == ' ') p[k] = '_';
    }
  }
  const bool named = !isBlank(working.str());
  // A leading "*" hides the label; the rest of the name still names the comment and the markers.
  const bool hiddenLabel = named && working.str()[0] == '*';
  // "*Path" gives an empty name cell but still "Path" in the comment and markers. The pointer
  // leads into working, which must not change from here on.
  const char* rowName = hiddenLabel ? working.str() + 1 : working.str();

  out.append("<tr");
  appendClass(out, useClasses, "qvx-field-table-row");
  out.appendChar('>');

  out.append("<td");
  appendClass(out, useClasses, "qvx-field-table-name-cell");
  // Zero or less drops the right alignment together with the width.
  if (nameWidthPercent > 0) {
    out.append(" width=\"");
    out.appendInt(nameWidthPercent);
    out.append("%\" align=\"right\"");
  }
  out.appendChar('>');
  if (named && !hiddenLabel) {
    if (!useClasses) {
      out.append(kFontOpen);
      out.append("<B>");
    }
    out.append(rowName);
    out.appendChar(':');
    if (!useClasses) {
      out.append("&nbsp;&nbsp;");
      out.append("</B>");
      out.append(kFontClose);
    }
  }

  out.append("</td><td");
  appendClass(out, useClasses, "qvx-field-table-value-cell");
  if (style != nullptr && !isBlank(style)) {
    out.append(" style=\"");
    out.append(style);
    out.appendChar('"');
  }
  out.appendChar('>');

  // A blank value leaves the cell empty, without comments, font tags or marker bytes.
  if (value != nullptr && !isBlank(value)) {
    const bool comments = named && !noFieldComments;
    const bool markers = named && fieldMarkers;
    if (comments) {
      out.append(kFieldCommentOpen);
      out.append(rowName);
      out.append(" -->  ");
    }
    if (!useClasses) out.append(kFontOpen);
    // A marked value reads: byte 4, name, byte 5, value, byte 4, byte 5. The closing pair has no
    // name between its bytes. The markers sit inside the font tags, and those inside the comments,
    // so the closing parts follow in reverse order.
    if (markers) {
      out.appendChar(kStartMarker);
      out.append(rowName);
      out.appendChar(kEndMarker);
    }
    if (raw) {
      out.append(value);
    } else {
      maker.writeText(value);
    }
    if (markers) {
      out.appendChar(kStartMarker);
      out.appendChar(kEndMarker);
    }
    if (!useClasses) out.append(kFontClose);
    if (comments) out.append(kFieldCommentClose);
  }
  out.append("</td></tr>\r\n");
}

// ---------------------------------------------------------------------------------------------
// CHtmlMaker

CHtmlMaker::CHtmlMaker() = default;
CHtmlMaker::~CHtmlMaker() = default;

void CHtmlMaker::lineBreak() { html_.append("<BR>\r\n"); }
void CHtmlMaker::paragraph() { html_.append("<P>\r\n"); }
void CHtmlMaker::rule() { html_.append("<P><HR><P>"); }

void CHtmlMaker::beginDocument(const char* title) {
  html_.clear();
  html_.append("<HTML><HEAD>");
  html_.append(kContentTypeMeta);
  html_.append("\r\n<TITLE>");
  appendHtmlEscaped(html_, title);
  html_.append("</TITLE></HEAD><BODY>\r\n");
}

void CHtmlMaker::beginTypedDocument(const char* title, const char* typeName, int32_t typeId) {
  html_.clear();
  html_.append("<HTML><HEAD>");
  html_.append(kContentTypeMeta);
  // Either part is enough: a blank name with id 5 still gives the line, while a blank name with id
  // 0 gives none.
  if (!isBlank(typeName) || typeId >= 1) {
    DStringFixedBuffer<256> line;
    line.append("<META name=\"QuellvoxTypeAlias\" Content=\"");
    line.append(typeName);
    line.append("\" Id=");
    line.appendInt(typeId);
    line.appendChar('>');
    html_.append("\r\n");
    html_.append(line.str(), line.length());
    html_.append("\r\n");
  }
  html_.append("\r\n<TITLE>");
  appendHtmlEscaped(html_, title);
  html_.append("</TITLE>\r\n</HEAD><BODY>\r\n");
}

void CHtmlMaker::comment(const char* text) {
  html_.append("<!-- ");
  html_.append(text);
  html_.append("--> ");
}

// Name "Size" and value "12" give "<P><B>Size:</B> <!-- field: Size -->12<!-- field: --></P>",
// with the same field comments as a table row but regardless of useClasses.
void CHtmlMaker::field(const char* name, const char* value) {
  html_.append("<P><B>");
  html_.append(name);
  html_.append(":</B> ");
  html_.append(kFieldCommentOpen);
  html_.append(name);
  html_.append(" -->");
  writeText(value);
  html_.append("<!-- field: --></P>\r\n");
}

void CHtmlMaker::fieldTable(const DStringList* fields, bool underscoreNames) {
  HtmlFieldTable table(fields, underscoreNames);  // obtains its row flags before anything is written
  table.write(*this);
}

void CHtmlMaker::endDocument() { html_.append("\r\n</BODY>\r\n</HTML>\r\n"); }

// Names, sizes and dates are nearly always ASCII, so the common case never reaches the converter.
void CHtmlMaker::writeText(const char* utf8) {
  if (utf8 == nullptr) return;
  const char* run = utf8;  // printable ASCII goes out a run at a time
  for (const char* p = utf8;; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    const char* entity = markupEntity(b);
    if (b >= 32 && b < 128 && entity == nullptr) continue;
    html_.append(run, p - run);
    run = p + 1;
    if (b == 0) return;
    // Everything before p was ASCII and has been flushed, so p is at the start of a character and
    // the decoder gets no half sequence.
    if (b >= 128) {
      // A character reference per code point is exact whatever encoding the reader assumes.
      writeWideText(p);
      return;
    }
    if (entity != nullptr) {
      html_.append(entity);
    } else if (b == '\n') {
      html_.append("<BR>\r\n");
    } else if (b == '\f') {
      html_.append(kPageBreak);
    } else if (b == '\r') {
      // p is not at the terminator here, so p[1] can be read; at the end of the text it is the
      // terminator and the CR is kept.
      if (p[1] != '\n') html_.appendChar('\r');  // CR LF is one break, given by the LF
    } else {
      appendCharacterReference(html_, b);
    }
  }
}

// From the first non-ASCII byte on: references to code points. A surrogate pair is one character
// and gets one reference; a lone surrogate keeps its unit value.
void CHtmlMaker::writeWideText(const char* utf8) {
  wideText_.decodeUtf8(utf8, -1);
  const char16_t* units = wideText_.str();
  const int64_t count = wideText_.length();
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t u = units[i];
    if (const char* entity = markupEntity(u)) {
      html_.append(entity);
    } else if (u == '\n') {
      html_.append("<BR>\r\n");
    } else if (u == '\r') {
      // A CR as the last unit has no successor to look at and is kept, as in writeText.
      if (i + 1 >= count || units[i + 1] != '\n') html_.appendChar('\r');
    } else if (u >= 32 && u < 128) {
      html_.appendChar(static_cast<char>(u));
    } else if (isHighSurrogate(u) && i + 1 < count && isLowSurrogate(units[i + 1])) {
      // The units D83D DE00 become the one reference "&#128512;"; the extra step of i then passes
      // over the low half.
      appendCharacterReference(html_, static_cast<int32_t>(combineSurrogates(u, units[i + 1])));
      ++i;
    } else {
      // Takes control characters, lone surrogates and the remaining non-ASCII units: U+00E9
      // becomes "&#233;".
      appendCharacterReference(html_, static_cast<int32_t>(u));
    }
  }
}
