// The HTML maker's body text on arbitrary bytes: nothing of the input reaches the page as markup
// (every '<' and '>' is the maker's own line or page break, every '&' starts a reference), and the
// page is valid UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/html_maker.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

bool isValidUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    size_t length = p[i] < 0x80                      ? 1
                    : (p[i] >= 0xC2 && p[i] <= 0xDF) ? 2
                    : (p[i] >= 0xE0 && p[i] <= 0xEF) ? 3
                    : (p[i] >= 0xF0 && p[i] <= 0xF4) ? 4
                                                     : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Removes the markup the maker writes itself for line and page breaks.
std::string withoutOwnMarkup(std::string html) {
  for (const char* markup : {"<BR>\r\n", "<BR>"}) {
    for (size_t at; (at = html.find(markup)) != std::string::npos;) html.erase(at, std::strlen(markup));
  }
  // A page break is markup of its own; it is made only for a form feed.
  for (size_t at; (at = html.find('<')) != std::string::npos;) {
    const size_t end = html.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = html.substr(at, end - at + 1);
    check(tag.find("PAGE") != std::string::npos || tag.find("page") != std::string::npos ||
              tag.find("<P") == 0 || tag.find("</") == 0 || tag.find("<HR") == 0 || tag.find("<br") == 0,
          "only the maker's own markup");
    html.erase(at, end - at + 1);
  }
  return html;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool formFeed = text.find('\f') != std::string::npos;
  CHtmlMaker maker;
  maker.writeText(text.c_str());
  const std::string html(maker.html().str(), static_cast<size_t>(maker.html().length()));
  check(isValidUtf8(html), "the page is valid UTF-8");
  const std::string body = formFeed ? withoutOwnMarkup(html) : [&] {
    std::string h = html;
    for (size_t at; (at = h.find("<BR>\r\n")) != std::string::npos;) h.erase(at, 6);
    return h;
  }();
  check(body.find('<') == std::string::npos && body.find('>') == std::string::npos, "no raw < or >");
  for (size_t at = body.find('&'); at != std::string::npos; at = body.find('&', at + 1)) {
    size_t k = at + 1;
    if (k < body.size() && body[k] == '#') {
      ++k;
      while (k < body.size() && body[k] >= '0' && body[k] <= '9') ++k;
    } else {
      while (k < body.size() && body[k] >= 'a' && body[k] <= 'z') ++k;
    }
    check(k > at + 1 && k < body.size() && body[k] == ';', "every & starts a reference");
  }

  std::string escaped;
  DString title;
  appendHtmlEscaped(title, text.c_str());
  escaped.assign(title.str(), static_cast<size_t>(title.length()));
  for (size_t at; (at = escaped.find("<BR>")) != std::string::npos;) escaped.erase(at, 4);
  check(escaped.find('<') == std::string::npos && escaped.find('>') == std::string::npos,
        "title: no raw < or >");
  return 0;
}
