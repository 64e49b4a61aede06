/*
 * Compares generated HTML with the exact expected text, byte for byte, so a changed space or line
 * end in the output fails here. The first tests cover the two kinds of escaping, titles and body
 * text; the next ones the document frame and small blocks; the last ones the field tables, which
 * build on the body text rules for their values. A CHtmlMaker collects its output in html(), and
 * calls append to it except those that begin a document. Field tables are reached through the
 * maker's fieldTable or through an HtmlFieldTable whose options are set before write.
 */
#include "foundation/html_maker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Text = std::string;

// Goes by length(), so a NUL byte inside the output would be compared too instead of ending the
// text.
Text textOf(const DString& s) { return Text(s.str(), static_cast<size_t>(s.length())); }

constexpr char kMeta[] = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\n";
constexpr char kFont[] = "<Font face=\"Tahoma\" size=\"2\">";
constexpr char kNameCell[] = "<td width=\"20%\" align=\"right\">";
constexpr char kInlineTable[] =
    "<table bgcolor=\"#FFFFCC\" border=\"1\" cellpadding=\"2\" bordercolor=\"#EEEECC\" cellspacing=\"0\" "
    "style=\"{margin-top: 2mm;}\">";

// The label of the inline form. The name goes in unescaped, as the table writes it.
Text labelled(const Text& name) { return Text(kFont) + "<B>" + name + ":&nbsp;&nbsp;</B></Font>"; }

// ---------------------------------------------------------------------------------------------
// Escaping

struct EscapeCase {
  const char* name;
  Text in;
  Text out;
};

// Titles differ from body text: the apostrophe becomes a reference, a CR is dropped wherever it
// stands, and an LF becomes a bare BR without a line end. Some literals are split because a hex
// escape would swallow a following letter such as c.
const EscapeCase kTitleEscapes[] = {
    {"less-than", "a<b", "a&lt;b"},
    {"apostrophe", "it's", "it&#39;s"},
    {"markup characters", "\"&<>", "&quot;&amp;&lt;&gt;"},
    {"CR dropped, LF as BR", "l1\r\nl2\rl3", "l1<BR>l2l3"},
    {"other controls as references", "\t\x0C\x1F", "&#9;&#12;&#31;"},
    {"DEL and UTF-8 pass through",
     "\x7F"
     "caf\xC3\xA9",
     "\x7F"
     "caf\xC3\xA9"},
    {"empty", "", ""},
};

TEST(AppendHtmlEscaped, TitleEscaping) {
  for (const EscapeCase& c : kTitleEscapes) {
    SCOPED_TRACE(c.name);
    DString out;
    // The bracket is there to show that the call appends and leaves earlier content alone.
    out.append("[");
    appendHtmlEscaped(out, c.in.c_str());
    EXPECT_EQ(textOf(out), "[" + c.out);
  }
  DString kept;
  kept.append("x");
  appendHtmlEscaped(kept, nullptr);
  EXPECT_EQ(textOf(kept), "x");
}

const Text kPageBreak =
    "<P style=\"page-break-before:always; border-top-style: dashed; border-top-width:thin; color:silver; \" "
    "></P>";

// The first byte above 7F switches the rules for the rest of the text. Before it, a form feed is a
// page break; after it, the same byte is the reference &#12;. From there on, characters become
// decimal code points: ED A0 BD and ED B8 80 decode to the halves D83D and DE00, which join to
// 10000 + 3D * 400 + 200 = 1F600 in hex, or 128512. A half on its own stays as 55357, a cut-off
// sequence gives U+FFFD (65533), and the overlong zero does not end the text.
const EscapeCase kBodyText[] = {
    // ASCII, byte by byte
    {"CR LF is one break", "A\r\nB", "A<BR>\r\nB"},
    {"lone LF", "A\nB", "A<BR>\r\nB"},
    {"lone CR stays", "A\rB", "A\rB"},
    {"CR at the end stays", "A\r", "A\r"},
    {"tab", "\t", "&#9;"},
    {"apostrophe unchanged", "it's", "it's"},
    {"markup characters", "<a href=\"x\">&", "&lt;a href=&quot;x&quot;&gt;&amp;"},
    {"form feed before non-ASCII is a page break", "p1\x0Cp2", "p1" + kPageBreak + "p2"},
    {"DEL", "\x7F", "\x7F"},
    // From the first non-ASCII byte on: references to code points
    {"U+00E9", "\xC3\xA9", "&#233;"},
    {"ASCII before the first non-ASCII byte", "caf\xC3\xA9", "caf&#233;"},
    {"U+1F600 is one reference", "x\xF0\x9F\x98\x80", "x&#128512;"},
    {"U+10FFFF is one reference", "\xF4\x8F\xBF\xBF", "&#1114111;"},
    {"lone surrogate keeps its unit",
     "\xED\xA0\xBD"
     "a",
     "&#55357;a"},
    {"surrogate halves coded apart form one character", "\xED\xA0\xBD\xED\xB8\x80", "&#128512;"},
    {"form feed after non-ASCII is a reference", "\xC3\xA9\x0C", "&#233;&#12;"},
    {"tab after non-ASCII", "\xC3\xA9\t", "&#233;&#9;"},
    {"markup and breaks after non-ASCII", "\xC3\xA9 <\"&> it's\r\nz\rq\n",
     "&#233; &lt;&quot;&amp;&gt; it's<BR>\r\nz\rq<BR>\r\n"},
    {"CR before the first non-ASCII byte", "ab\r\xC3\xA9", "ab\r&#233;"},
    {"CR at the end after non-ASCII", "\xC3\xA9\r", "&#233;\r"},
    {"truncated sequence", "a\xC3", "a&#65533;"},
    {"overlong zero",
     "\xC0\x80"
     "b",
     "&#0;b"},
};

TEST(CHtmlMakerWriteText, BodyText) {
  for (const EscapeCase& c : kBodyText) {
    SCOPED_TRACE(c.name);
    CHtmlMaker maker;
    maker.html().append("[");
    maker.writeText(c.in.c_str());
    EXPECT_EQ(textOf(maker.html()), "[" + c.out);
  }
  CHtmlMaker maker;
  maker.writeText(nullptr);
  EXPECT_EQ(maker.html().length(), 0);
}

TEST(CHtmlMakerWriteText, LongTextsGrowTheBuffer) {
  // The 6000 ASCII bytes become 15000 characters and the 500 three-byte euro signs another 3500,
  // so the output far outgrows the 7500 bytes of input and both sets of rules meet in one text.
  Text in;
  Text expected;
  for (int i = 0; i < 3000; ++i) {
    in += "a<";
    expected += "a&lt;";
  }
  for (int i = 0; i < 500; ++i) {
    in += "\xE2\x82\xAC";
    expected += "&#8364;";
  }
  CHtmlMaker maker;
  maker.writeText(in.c_str());
  EXPECT_EQ(textOf(maker.html()), expected);
  // The scratch text is reused: a second, shorter text leaves nothing of the first behind.
  maker.html().clear();
  maker.writeText("\xC3\xA9");
  EXPECT_EQ(textOf(maker.html()), "&#233;");
}

// ---------------------------------------------------------------------------------------------
// Document frame and building blocks

TEST(CHtmlMaker, BeginDocumentStartsAfresh) {
  CHtmlMaker maker;
  maker.html().append("earlier content");
  maker.beginDocument("a<b");
  EXPECT_EQ(textOf(maker.html()),
            Text("<HTML><HEAD>") + kMeta + "\r\n<TITLE>a&lt;b</TITLE></HEAD><BODY>\r\n");
  // The same maker already holds a whole document, which this call has to discard. A null title
  // leaves the TITLE element empty.
  maker.beginDocument(nullptr);
  EXPECT_EQ(textOf(maker.html()), Text("<HTML><HEAD>") + kMeta + "\r\n<TITLE></TITLE></HEAD><BODY>\r\n");
}

TEST(CHtmlMaker, BeginTypedDocument) {
  struct Case {
    const char* name;
    const char* typeName;
    int32_t typeId;
    Text typeLine;  // empty: none
  };
  // The type line appears when the name is not blank or the id is not 0, so a null name with id 7
  // still gets one with empty Content. The name is written verbatim, unlike the title, where &
  // becomes &amp;.
  const Case cases[] = {
      {"name and id", "Mail", 3, "<META name=\"QuellvoxTypeAlias\" Content=\"Mail\" Id=3>"},
      {"null name, id 0: no line", nullptr, 0, ""},
      {"blank name, id 0: no line", " \t", 0, ""},
      {"null name, id 7", nullptr, 7, "<META name=\"QuellvoxTypeAlias\" Content=\"\" Id=7>"},
      {"name verbatim, negative id", "a\"b", -1, "<META name=\"QuellvoxTypeAlias\" Content=\"a\"b\" Id=-1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHtmlMaker maker;
    maker.html().append("old");
    maker.beginTypedDocument("T&", c.typeName, c.typeId);
    Text expected = Text("<HTML><HEAD>") + kMeta;
    if (!c.typeLine.empty()) expected += "\r\n" + c.typeLine + "\r\n";
    expected += "\r\n<TITLE>T&amp;</TITLE>\r\n</HEAD><BODY>\r\n";
    EXPECT_EQ(textOf(maker.html()), expected);
  }
}

TEST(CHtmlMaker, BuildingBlocksAppend) {
  CHtmlMaker maker;
  maker.lineBreak();
  maker.paragraph();
  maker.rule();
  // Comment text is not escaped, and a space follows the closing mark; null gives an empty
  // comment.
  maker.comment("x <y>");
  maker.comment(nullptr);
  maker.endDocument();
  EXPECT_EQ(textOf(maker.html()),
            "<BR>\r\n<P>\r\n<P><HR><P><!-- x <y>--> <!-- --> \r\n</BODY>\r\n</HTML>\r\n");
}

TEST(CHtmlMaker, Field) {
  // The name appears twice, as the label and in the comment that opens the value, and only the
  // value is escaped. The closing comment is written even when the value is null.
  CHtmlMaker maker;
  maker.field("Name", "a<b");
  maker.field(nullptr, "v");
  maker.field("N", nullptr);
  EXPECT_EQ(textOf(maker.html()),
            "<P><B>Name:</B> <!-- field: Name -->a&lt;b<!-- field: --></P>\r\n"
            "<P><B>:</B> <!-- field:  -->v<!-- field: --></P>\r\n"
            "<P><B>N:</B> <!-- field: N --><!-- field: --></P>\r\n");
}

// ---------------------------------------------------------------------------------------------
// Field tables

TEST(FieldTable, WorkedExampleInline) {
  CHtmlMaker maker;
  // Names and values alternate, so entries 2n and 2n + 1 make up row n.
  const DStringList fields{"Size", "12 KB"};
  maker.fieldTable(&fields, false);
  EXPECT_EQ(
      textOf(maker.html()),
      "<table bgcolor=\"#FFFFCC\" border=\"1\" cellpadding=\"2\" bordercolor=\"#EEEECC\" cellspacing=\"0\" "
      "style=\"{margin-top: 2mm;}\">"
      "<tr>"
      "<td width=\"20%\" align=\"right\">"
      "<Font face=\"Tahoma\" size=\"2\"><B>Size:&nbsp;&nbsp;</B></Font>"
      "</td><td>"
      "<!-- field: Size -->  "
      "<Font face=\"Tahoma\" size=\"2\">12 KB</Font>"
      "<!-- field: -->"
      "</td></tr>\r\n"
      "</table>\r\n");
}

TEST(FieldTable, WorkedExampleWithClasses) {
  CHtmlMaker maker;
  maker.useClasses = true;
  // With classes, the Font elements, the bold label and its padding disappear, while width and
  // alignment stay on the name cell. The second row hides its label but keeps the name in the
  // comment; the third has an empty name and so gets neither label nor comment.
  const DStringList fields{"Size", "12 KB", "*Hidden", "x", "", "unnamed"};
  maker.fieldTable(&fields, false);
  EXPECT_EQ(textOf(maker.html()),
            "<table class=\"qvx-field-table\">"
            "<tr class=\"qvx-field-table-row\">"
            "<td class=\"qvx-field-table-name-cell\" width=\"20%\" align=\"right\">Size:"
            "</td><td class=\"qvx-field-table-value-cell\">"
            "<!-- field: Size -->  12 KB<!-- field: -->"
            "</td></tr>\r\n"
            "<tr class=\"qvx-field-table-row\">"
            "<td class=\"qvx-field-table-name-cell\" width=\"20%\" align=\"right\">"
            "</td><td class=\"qvx-field-table-value-cell\">"
            "<!-- field: Hidden -->  x<!-- field: -->"
            "</td></tr>\r\n"
            "<tr class=\"qvx-field-table-row\">"
            "<td class=\"qvx-field-table-name-cell\" width=\"20%\" align=\"right\">"
            "</td><td class=\"qvx-field-table-value-cell\">unnamed"
            "</td></tr>\r\n"
            "</table>\r\n");
}

TEST(FieldTable, NullOrEmptyListWritesNothing) {
  CHtmlMaker maker;
  const DStringList empty;
  // Not even an empty table frame may appear. Both calls write to one maker, so the single length
  // check covers both.
  maker.fieldTable(nullptr, false);
  maker.fieldTable(&empty, true);
  EXPECT_EQ(maker.html().length(), 0);
}

TEST(FieldTable, RowsOfTheInlineForm) {
  struct Case {
    const char* name;
    DStringList fields;
    bool underscore;
    Text rows;
  };
  // A value cell gets its comment and Font when there is a value, and the comment also needs a
  // name. One leading asterisk hides the label and is cut from the name in the comment, so **Star
  // leaves *Star there. The underscore flag changes label and comment alike.
  const Case cases[] = {
      {"odd count: last name with an empty value cell (no comment, no Font)",
       {"Size", "1", "Empty"},
       false,
       Text("<tr>") + kNameCell + labelled("Size") + "</td><td><!-- field: Size -->  " + kFont +
           "1</Font><!-- field: --></td></tr>\r\n" + "<tr>" + kNameCell + labelled("Empty") +
           "</td><td></td></tr>\r\n"},
      {"leading * hides the label, the comment keeps the rest",
       {"*Hidden", "v"},
       false,
       Text("<tr>") + kNameCell + "</td><td><!-- field: Hidden -->  " + kFont +
           "v</Font><!-- field: --></td></tr>\r\n"},
      {"blank name: unnamed row without comment",
       {" ", "v"},
       false,
       Text("<tr>") + kNameCell + "</td><td>" + kFont + "v</Font></td></tr>\r\n"},
      {"blank value: empty value cell",
       {"N", " \t"},
       false,
       Text("<tr>") + kNameCell + labelled("N") + "</td><td></td></tr>\r\n"},
      {"values are body text, names verbatim",
       {"a<b", "x&y\xC3\xA9"},
       false,
       Text("<tr>") + kNameCell + labelled("a<b") + "</td><td><!-- field: a<b -->  " + kFont +
           "x&amp;y&#233;</Font><!-- field: --></td></tr>\r\n"},
      {"underscore names",
       {"File name here", "v"},
       true,
       Text("<tr>") + kNameCell + labelled("File_name_here") + "</td><td><!-- field: File_name_here -->  " +
           kFont + "v</Font><!-- field: --></td></tr>\r\n"},
      {"without the flag, spaces stay",
       {"File name", "v"},
       false,
       Text("<tr>") + kNameCell + labelled("File name") + "</td><td><!-- field: File name -->  " + kFont +
           "v</Font><!-- field: --></td></tr>\r\n"},
      {"** is an ordinary name without markers",
       {"**Star", "v"},
       false,
       Text("<tr>") + kNameCell + "</td><td><!-- field: *Star -->  " + kFont +
           "v</Font><!-- field: --></td></tr>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHtmlMaker maker;
    maker.fieldTable(&c.fields, c.underscore);
    EXPECT_EQ(textOf(maker.html()), Text(kInlineTable) + c.rows + "</table>\r\n");
  }
}

TEST(HtmlFieldTable, FieldMarkersSkipDoubleStarRowsAndFrameValues) {
  CHtmlMaker maker;
  // With field markers, a value is framed as byte 04, name, byte 05, value, bytes 04 05, inside
  // the Font element. A double asterisk now drops the whole row, whereas without markers it is
  // shown. The lone asterisk counts as a name that is empty once the asterisk is cut, so it keeps
  // its comment and markers; the truly empty name gets neither.
  const DStringList fields{"**Secret", "s", "Name", "v", "*Hid", "w", "*", "z", "", "u"};
  HtmlFieldTable table(&fields);
  table.fieldMarkers = true;
  table.write(maker);
  EXPECT_EQ(textOf(maker.html()),
            Text(kInlineTable) +
                // the **Secret row is left out
                "<tr>" + kNameCell + labelled("Name") + "</td><td><!-- field: Name -->  " + kFont +
                "\x04Name\x05v\x04\x05</Font><!-- field: --></td></tr>\r\n" + "<tr>" + kNameCell +
                "</td><td><!-- field: Hid -->  " + kFont +
                "\x04Hid\x05w\x04\x05</Font><!-- field: --></td></tr>\r\n" +
                // "*" alone: still named, with nothing left of the name
                "<tr>" + kNameCell + "</td><td><!-- field:  -->  " + kFont +
                "\x04\x05z\x04\x05</Font><!-- field: --></td></tr>\r\n" +
                // unnamed rows get no markers
                "<tr>" + kNameCell + "</td><td>" + kFont + "u</Font></td></tr>\r\n" + "</table>\r\n");
}

TEST(HtmlFieldTable, OptionsStylesAndRawValues) {
  CHtmlMaker maker;
  const DStringList fields{"A", "x<y", "B", "x<y", "C", "c"};
  // Styles go by row: row 0 gets the attribute, the blank entry of row 1 gives none, and row 2
  // lies beyond the list and gets none either.
  const DStringList styles{"color:red", " "};
  HtmlFieldTable table(&fields);
  table.styles = &styles;
  table.noFieldComments = true;
  // Zero removes the alignment along with the width, leaving a bare td.
  table.nameWidthPercent = 0;
  // Row 1 has the same value as row 0, so the two show the raw and the escaped form side by side.
  table.rawValues.set(1, 1);
  table.write(maker);
  EXPECT_EQ(textOf(maker.html()),
            Text(kInlineTable) + "<tr><td>" + labelled("A") + "</td><td style=\"color:red\">" + kFont +
                "x&lt;y</Font></td></tr>\r\n" + "<tr><td>" + labelled("B") + "</td><td>" + kFont +
                "x<y</Font></td></tr>\r\n" + "<tr><td>" + labelled("C") + "</td><td>" + kFont +
                "c</Font></td></tr>\r\n" + "</table>\r\n");
  // Just row 1 was set by hand; after writing, the flags cover the three rows.
  EXPECT_EQ(table.rawValues.count(), 3);
}

TEST(HtmlFieldTable, RowFlagsGrowBeyondTheFirst32Rows) {
  DStringList fields;
  // 40 rows are more than the 32 flags the table starts with.
  for (int row = 0; row < 40; ++row) {
    fields.add(std::string("n").append(std::to_string(row)).c_str());
    fields.add("<v>");
  }
  CHtmlMaker maker;
  maker.useClasses = true;
  HtmlFieldTable table(&fields);
  table.noFieldComments = true;
  EXPECT_EQ(table.rawValues.capacity(), 32);
  table.rawValues.set(35, 1);  // grows to twice the capacity
  EXPECT_EQ(table.rawValues.capacity(), 64);
  table.write(maker);
  EXPECT_EQ(table.rawValues.count(), 40);
  const Text html = textOf(maker.html());
  // Row 35 is raw while its neighbours are escaped, which shows that the flags gained by growing
  // start as 0 and that the set one landed on its own row.
  EXPECT_NE(html.find("n35:</td><td class=\"qvx-field-table-value-cell\"><v></td>"), Text::npos);
  EXPECT_NE(html.find("n36:</td><td class=\"qvx-field-table-value-cell\">&lt;v&gt;</td>"), Text::npos);
  EXPECT_NE(html.find("n34:</td><td class=\"qvx-field-table-value-cell\">&lt;v&gt;</td>"), Text::npos);
}

TEST(DByteArray, GrowsToTheNeedOrTwiceTheCapacityWithTheFillValue) {
  // Slots beyond the count already read as the fill value 7. Growing takes the larger of the need
  // and twice the capacity: 33 gives 64, and 200 exceeds 128 and so gives exactly 200. The value
  // set at 10 must survive that move.
  DByteArray bytes(32, 7, true);
  EXPECT_EQ(bytes.count(), 0);
  EXPECT_EQ(bytes.get(31), 7);
  bytes.ensureCount(33);
  EXPECT_EQ(bytes.capacity(), 64);
  EXPECT_EQ(bytes.count(), 33);
  EXPECT_EQ(bytes.get(63), 7);
  bytes.set(10, 1);
  bytes.ensureCount(200);
  EXPECT_EQ(bytes.capacity(), 200);
  EXPECT_EQ(bytes.get(10), 1);
  EXPECT_EQ(bytes.get(199), 7);
  bytes.ensureCount(5);  // never lowers the count
  EXPECT_EQ(bytes.count(), 200);
}

TEST(DStringList, IndexedAccess) {
  DStringList list{"a", nullptr, "ccc"};
  // All three bytes are passed in, but at(3) compares as d because the comparison stops at the
  // NUL.
  list.add("d\0e", 3);
  // The source text belongs to the list that is about to change, so add must not lose it when its
  // storage grows.
  list.add(list.at(2));  // a text of the list itself
  ASSERT_EQ(list.count(), 5);
  EXPECT_STREQ(list.at(0), "a");
  EXPECT_STREQ(list.at(1), "");
  EXPECT_STREQ(list.at(2), "ccc");
  EXPECT_STREQ(list.at(3), "d");
  EXPECT_STREQ(list.at(4), "ccc");
  EXPECT_STREQ(list.at(-1), "");
  EXPECT_STREQ(list.at(5), "");
  // 5 + 500 entries put the last one at index 504; the earlier texts must still read the same
  // after the growth.
  for (int i = 0; i < 500; ++i) list.add("grow");
  EXPECT_STREQ(list.at(504), "grow");
  EXPECT_STREQ(list.at(2), "ccc");
  list.clear();
  EXPECT_EQ(list.count(), 0);
}

}  // namespace
