/*
 * Runs tables of paths through the name functions and compares the resulting text or offset with a
 * literal answer. The DFilename tests build a fresh name from each row, change or query it, and
 * read it back, so rows share no state. The long-path tests work on UTF-16 text that is rewritten
 * in place in a DUiString. The message on a table check names the failing row, since the loops go
 * on after a mismatch.
 */
#include "foundation/filename.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives each row its own object, so a join or a new extension from one row can't leak into the
// next.
DFilename filenameOf(const char* text) {
  DFilename name;
  name.assign(text);
  return name;
}

// The conversion rewrites path itself, so the result is read back from the same object. Copying by
// length() instead of up to the first NUL makes a wrong length show up as a mismatch.
std::u16string longForm(const std::u16string& input) {
  DUiString path;
  path.append(input.c_str());
  toLongPathForm(path);
  return std::u16string(path.str(), static_cast<size_t>(path.length()));
}

struct JoinCase {
  const char* path;
  const char* component;
  const char* expected;
};

TEST(FilenameJoin, SeparatorTable) {
  const JoinCase cases[] = {
      {"C:\\Temp", "debug.log", "C:\\Temp\\debug.log"},
      {"C:\\Temp\\", "debug.log", "C:\\Temp\\debug.log"},
      {"C:\\Temp", "\\debug.log", "C:\\Temp\\debug.log"},
      {"", "debug.log", "debug.log"},                       // empty path: no separator
      {"http://host/dir", "file", "http://host/dir/file"},  // URL: slash
      {"\\\\server\\share", "x", "\\\\server\\share\\x"},   // UNC: backslash
      {"C:\\Temp\\", "\\x", "C:\\Temp\\\\x"},               // nothing removed
      {"/tmp/", "debug.log", "/tmp/debug.log"},             // ends in a slash
      {"/tmp", "debug.log", "/tmp\\debug.log"},             // not a URL: backslash
      {"C:x", "y", "C:x\\y"},                               // drive without separator
      {"abc", "y", "abc\\y"},                               // only letters
      {"C:/dir", "y", "C:/dir\\y"},                         // drive-absolute wins over URL rules
      {"file:/x", "y", "file:/x\\y"},                       // one slash is no URL
      {"\\\\server", "y", "\\\\server\\y"},                 // no share: still backslash
  };
  for (const JoinCase& c : cases) {
    DFilename name = filenameOf(c.path);
    name.join(c.component);
    EXPECT_STREQ(c.expected, name.str()) << "path " << c.path << " + " << c.component;
  }
}

struct ExtensionCase {
  const char* name;
  // Offset of the dot from the start of the name, or -1 when there is no extension.
  int64_t dot;
};

TEST(FilenameExtension, FindTable) {
  const ExtensionCase cases[] = {
      {"debug.log", 5},
      {"debug", -1},
      {"", -1},
      {"a.12345678901", 1},       // 11 characters after the dot: still an extension
      {"a.123456789012", -1},     // the dot is 13 from the end
      {"C:\\my.dir\\debug", -1},  // the backslash stops the scan
      {"my file.t x", -1},        // a blank after the dot
      {"x.a;b", -1},
      {"x.tar.gz", 5},  // the last dot
      {"name.", 4},
  };
  for (const ExtensionCase& c : cases) {
    // The dot may be at most 12 characters from the end, itself included: "a.12345678901" has 13
    // characters with the dot at offset 1, so it just fits, and one more digit gives -1.
    EXPECT_EQ(c.dot, filenameOf(c.name).findExtension()) << c.name;
  }
}

struct SetExtensionCase {
  const char* name;
  const char* extension;
  const char* expected;
};

// An old extension is replaced, and the new one may come with or without its dot. Both "" and "."
// remove the extension along with its dot, so "a.b" becomes "a".
TEST(FilenameExtension, SetTable) {
  const SetExtensionCase cases[] = {
      {"debug.txt", "log", "debug.log"},
      {"debug", ".log", "debug.log"},
      {"debug.txt", "", "debug"},
      {"C:\\my.dir\\debug", "log", "C:\\my.dir\\debug.log"},
      {"", "log", ""},  // an empty name stays empty
      {"a.b", ".", "a"},
  };
  for (const SetExtensionCase& c : cases) {
    DFilename name = filenameOf(c.name);
    name.setExtension(c.extension);
    EXPECT_STREQ(c.expected, name.str()) << c.name << " with " << c.extension;
  }
}

struct LongFormCase {
  const char* label;
  std::u16string input;
  std::u16string expected;
};

TEST(LongPathForm, Table) {
  // Three characters of drive root plus 251 letters make 254, the longest plain path here that
  // stays as it is; the one below has 255 and gets the prefix.
  const std::u16string name254 = u"C:\\" + std::u16string(251, u'a');
  const std::u16string name255 = name254 + u"b";
  const std::u16string name300 = u"C:\\" + std::u16string(297, u'x');
  // Two backslashes and 298 letters, with no separator after the server. Without a share the path
  // gets the plain prefix and keeps its own backslashes, not the UNC form.
  const std::u16string server300 = u"\\\\" + std::u16string(298, u's');
  const LongFormCase cases[] = {
      {"doubled backslash", u"C:\\dir\\\\file.txt", u"C:\\dir\\file.txt"},
      {"three backslashes", u"C:\\\\\\x", u"C:\\x"},
      {"trailing backslash", u"C:\\dir\\", u"C:\\dir"},
      {"drive root", u"C:\\", u"C:\\"},
      {"trailing dot", u"C:\\dir\\name.", u"\\\\?\\C:\\dir\\name."},
      {"UNC trailing blank", u"\\\\server\\share\\name ", u"\\\\?\\UNC\\server\\share\\name "},
      {"parent", u"C:\\dir\\..", u"C:\\dir\\.."},
      {"current", u"C:\\dir\\.", u"C:\\dir\\."},
      {"dot", u".", u"."},
      {"dot dot", u"..", u".."},
      {"already long", u"\\\\?\\C:\\x.", u"\\\\?\\C:\\x."},
      {"leading pair kept", u"\\\\server\\\\share", u"\\\\server\\share"},
      {"254 characters", name254, name254},
      {"255 characters", name255, u"\\\\?\\" + name255},
      {"300 characters", name300, u"\\\\?\\" + name300},
      {"server without share", server300, u"\\\\?\\" + server300},
      {"relative, trailing blank", u"dir/name ", u"\\\\?\\dir/name "},
      {"empty", u"", u""},
  };
  for (const LongFormCase& c : cases) {
    EXPECT_EQ(c.expected, longForm(c.input)) << c.label;
  }
}

TEST(MakeSystemName, DecodesThenTakesTheLongForm) {
  // One input covers three steps: the UTF-8 pairs C3 A9 and C3 A0 become one UTF-16 unit each, the
  // doubled backslash shrinks to one, and the trailing dot brings the prefix.
  DUiString target;
  makeSystemName("C:\\d\xC3\xA9j\xC3\xA0\\\\n.", target);
  EXPECT_EQ(std::u16string(u"\\\\?\\C:\\d\u00e9j\u00e0\\n."), std::u16string(target.str()));

  // The target still holds the previous result, so this also shows that a null name empties it.
  makeSystemName(nullptr, target);
  EXPECT_EQ(0, target.length());
}

}  // namespace

TEST(LastSeparator, EitherSlashTheLastOne) {
  const struct {
    const char* path;
    int64_t expected;  // offset of the separator, -1 for none
  } cases[] = {
      {"", -1}, {"name.txt", -1}, {"a\\b", 1}, {"a/b", 1}, {"C:\\dir/sub\\file", 10}, {"dir/", 3}, {"\\", 0},
  };
  for (const auto& c : cases) {
    const char* separator = lastSeparator(c.path);
    // The pointer points into c.path, so subtracting gives the offset; null has to be sorted out
    // first because it belongs to no string.
    EXPECT_EQ(separator == nullptr ? -1 : separator - c.path, c.expected) << c.path;
  }
}
