// The updater's own HTTP/1.1: the GET request it writes on its raw sockets, the splitting of
// addresses into host and port, and the reading of an answer's header.
//
//   std::string req = BuildGetRequest("vemxml/publish/newinfo.xml", "update.example", 0);
//   ...bytes arrive...
//   HttpAnswerHeader h;
//   if (ParseAnswerHeader(bytes, &h) == HeaderParse::Complete && h.Usable()) body starts at
//   bytes.substr(h.headerLength);
#pragma once
#include <cstdint>
#include <string>

// The request for `path` (no leading "/") on `host`; a Range line from `offset` when it is above 0.
std::string BuildGetRequest(const std::string& path, const std::string& host, double offset);

// "http://host:81/a/b" -> host "host", port 81; "h" -> port 80. False for an empty host, more than
// one ":", or a port outside 1 to 65535.
bool SplitUrl(const std::string& url, std::string* host, int* port);
// What follows the host part of an address ("http://h:81/p/x.exe" -> "p/x.exe"), "" without "/".
std::string UrlPath(const std::string& url);

// The value of a header field: `name` matched, ignoring letter case, at the start of a line and
// followed by ":"; the value runs from after the ":" and its blanks to the end of the line, with
// its letter case kept. "status_code" is the status line's code. "" when absent or empty.
std::string GetHeaderValue(const std::string& header, const std::string& name);

// What the updater reads of an answer's header.
struct HttpAnswerHeader {
  size_t headerLength = 0;  // bytes up to and including the blank line
  std::string text;         // the header as text, letter case kept
  int code = 0;
  double length = 0;        // content-length, 0 when missing
  std::string type, server, location, contentRange;
  // Status 200 or 206, a positive length and a server field without "kav/" (any letter case).
  bool Usable() const;
  // The first byte of a "bytes N-M/T" content range; -1 when there is none.
  double RangeStart() const;
};

enum class HeaderParse { Incomplete, Complete, TooLong };
// Reads the header at the front of `bytes` (code page 936). Incomplete while no blank line has
// come within kMaxAnswerHeader bytes; TooLong after that.
HeaderParse ParseAnswerHeader(const std::string& bytes, HttpAnswerHeader* out);

constexpr size_t kMaxAnswerHeader = 16384;
// A leading decimal number (sign, digits, a decimal part), blanks before it skipped; 0 for none.
double LeadingDouble(const std::string& text);
