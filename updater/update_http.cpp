/*
 * Writes the GET request the updater sends on its sockets, and reads the parts of an address and
 * of an answer's header, all by hand on std::string. BuildGetRequest and ParseAnswerHeader are the
 * two ends. The request is built as UTF-8 text and turned into code page 936 bytes. The answer's
 * header bytes are turned back from code page 936 before GetHeaderValue picks fields out of them.
 * LeadingDouble turns the numeric fields (status code, content length, port, range start) into
 * doubles and gives 0 instead of failing, so callers test the range of the result.
 */
#include "updater/update_http.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text/codepage.h"

namespace {

// ASCII-only lowering: adds 32 to 'A'..'Z' and leaves every other byte unchanged, including the
// lead and trail bytes of code page 936.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerText(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}

// The first test keeps at + i inside s. When at == s.size(), only an empty prefix matches.
bool StartsWithNoCase(const std::string& s, size_t at, const std::string& prefix) {
  if (at > s.size() || s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[at + i]) != Lower(prefix[i])) return false;
  return true;
}

}  // namespace

// Only the leading number is measured, and strtod sees just that slice, so exponents, hex and
// inf/nan spellings never reach it.
double LeadingDouble(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  size_t digits = j;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
  if (j < text.size() && text[j] == '.') {
    ++j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
  }
  // Refuses a text with no digits, or with only a '.' after an optional sign: "+" and "-." give 0.
  // ".5" passes with j == digits + 2 and gives 0.5, and "5." gives 5.
  if (j == digits || (j == digits + 1 && text[digits] == '.')) return 0;
  double v = strtod(text.substr(i, j - i).c_str(), nullptr);
  // An overflowing number makes strtod return HUGE_VAL; that value, and any other value that is
  // not finite, becomes 0.
  return std::isfinite(v) ? v : 0;
}

std::string BuildGetRequest(const std::string& path, const std::string& host, double offset) {
  std::string r = "GET /" + path + " HTTP/1.1\r\n";
  r += "Accept: */*\r\n";
  r += "Cache-Control: no-cache\r\n";
  r += "Connection: Keep-Alive\r\n";
  r += "Host: " + host + "\r\n";
  r += "Pragma: no-cache\r\n";
  // The offset is floored and printed with no decimals, so 1024.7 gives "Range: bytes=1024-", an
  // open range to the end of the file. An offset of 0 or below sends no Range line.
  if (offset > 0) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.0f", std::floor(offset));
    r += std::string("Range: bytes=") + buf + "-\r\n";
  }
  r += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; .NET CLR "
       "2.0.50727)\r\n";
  r += "\r\n";
  // Characters that code page 936 cannot hold are replaced, so building the request never fails.
  return codepage::Utf16ToCp936(codepage::Utf8ToUtf16(r), codepage::Invalid::Replace);
}

bool SplitUrl(const std::string& url, std::string* host, int* port) {
  std::string t = url;
  if (t.compare(0, 7, "http://") == 0) t.erase(0, 7);
  size_t slash = t.find('/');
  if (slash != std::string::npos) t.erase(slash);
  size_t colon = t.find(':');
  if (t.empty()) return false;
  if (colon == std::string::npos) {
    *host = t;
    *port = 80;
    return true;
  }
  if (t.find(':', colon + 1) != std::string::npos) return false;
  // The port is read as a leading number and then rounded: "81abc" gives 81 and "80.6" gives 81. A
  // missing or non-numeric port gives 0, which the range test refuses, as it does a host that is
  // empty before the colon.
  double p = std::round(LeadingDouble(t.substr(colon + 1)));
  if (colon == 0 || p < 1 || p > 65535) return false;
  *host = t.substr(0, colon);
  *port = static_cast<int>(p);
  return true;
}

// Uses the same prefix rule as SplitUrl. The result has no leading '/', which is the form
// BuildGetRequest expects.
std::string UrlPath(const std::string& url) {
  std::string t = url;
  if (t.compare(0, 7, "http://") == 0) t.erase(0, 7);
  size_t slash = t.find('/');
  return slash == std::string::npos ? "" : t.substr(slash + 1);
}

std::string GetHeaderValue(const std::string& header, const std::string& name) {
  size_t start = std::string::npos, end = std::string::npos;
  if (LowerText(name) == "status_code") {
    if (!StartsWithNoCase(header, 0, "http/1.")) return "";
    start = 9;  // past "http/1.", the minor version digit and the blank
    if (start > header.size()) return "";
    // The code runs up to the next blank or line end, so "HTTP/1.1 206 Partial" yields "206".
    end = header.find_first_of(" \r\n", start);
  } else {
    // The search starts only after the first CRLF, so the status line never matches a field name.
    // The first matching line wins.
    for (size_t line = header.find("\r\n"); line != std::string::npos; line = header.find("\r\n", line + 2)) {
      size_t at = line + 2;
      if (!StartsWithNoCase(header, at, name)) continue;
      size_t colon = at + name.size();
      // The ':' must follow the name directly, so "server" does not match a "servers:" line.
      if (colon >= header.size() || header[colon] != ':') continue;
      start = header.find_first_not_of(" \t", colon + 1);
      // A value made only of blanks at the end of the text gives "". A value made only of blanks
      // before a CRLF gives "" too, through the end > start test.
      if (start == std::string::npos) return "";
      end = header.find("\r\n", start);
      break;
    }
    if (start == std::string::npos) return "";
  }
  // A field on the last line with no CRLF runs to the end of the text.
  if (end == std::string::npos) end = header.size();
  return end > start ? header.substr(start, end - start) : "";
}

// A 206 counts as usable here. HttpProtocolMode compares its range start with the wanted offset.
bool HttpAnswerHeader::Usable() const {
  return length > 0 && (code == 200 || code == 206) && LowerText(server).find("kav/") == std::string::npos;
}

double HttpAnswerHeader::RangeStart() const {
  std::string r = LowerText(contentRange);
  size_t b = r.find("bytes");
  if (b == std::string::npos) return -1;
  size_t i = r.find_first_of("0123456789", b);
  if (i == std::string::npos || r.find_first_not_of(" \t=", b + 5) != i) return -1;
  return LeadingDouble(r.substr(i));
}

HeaderParse ParseAnswerHeader(const std::string& bytes, HttpAnswerHeader* out) {
  size_t pos = bytes.find("\r\n\r\n");
  // A header that is complete but longer than kMaxAnswerHeader, or kMaxAnswerHeader bytes with no
  // blank line, is TooLong. Fewer bytes with no blank line are Incomplete, so the caller keeps
  // collecting.
  if (pos == std::string::npos || pos + 4 > kMaxAnswerHeader)
    return bytes.size() >= kMaxAnswerHeader || (pos != std::string::npos) ? HeaderParse::TooLong
                                                                           : HeaderParse::Incomplete;
  HttpAnswerHeader h;
  h.headerLength = pos + 4;
  // Only the header part is converted to text. The body bytes after headerLength stay untouched in
  // the caller's buffer.
  h.text = codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(bytes.substr(0, h.headerLength), codepage::Invalid::Replace));
  double code = std::round(LeadingDouble(GetHeaderValue(h.text, "status_code")));
  // Codes outside 0..999 are stored as 0, and so is a missing status line, which LeadingDouble
  // reads as 0.
  h.code = code >= 0 && code <= 999 ? static_cast<int>(code) : 0;
  h.length = LeadingDouble(GetHeaderValue(h.text, "content-length"));
  h.type = GetHeaderValue(h.text, "content-type");
  h.server = GetHeaderValue(h.text, "server");
  h.location = GetHeaderValue(h.text, "location");
  h.contentRange = GetHeaderValue(h.text, "content-range");
  *out = h;
  return HeaderParse::Complete;
}
