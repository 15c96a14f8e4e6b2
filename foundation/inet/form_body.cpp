/*
 * Builds POST bodies: a URL-encoded form string, and a multipart/form-data body using the fixed
 * boundary. BuildMultipartBody reads each file parameter whole into memory, labels it with its
 * base name, and refuses any part whose content holds the delimiter, leaving the reason in *error.
 */
#include "foundation/inet/form_body.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/encoding.h"

namespace inet {

std::string BuildFormBody(const std::vector<FormParameter>& parameters) {
  std::string body;
  for (const FormParameter& p : parameters) {
    // '&' goes only between pairs, so an empty list yields an empty body.
    if (!body.empty()) body += '&';
    body += UrlEncode(p.name) + "=" + UrlEncode(p.value);
  }
  return body;
}

std::string EscapeQuoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

namespace {

// Only '/' splits, so "C:\a\b.txt" stays whole as its own base name.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::error_code ec;
  // The error_code form returns false for a missing path or a directory instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end is expected; only bad() counts as a read failure.
  return !in.bad();
}

}  // namespace

bool BuildMultipartBody(const std::vector<FormParameter>& parameters, std::string* body, std::string* error) {
  const std::string delimiter = std::string("--") + kMultipartBoundary;
  // On a file or boundary failure *body keeps the parts built so far; only an exception clears it.
  body->clear();
  try {
    // Reused for every part: a file's bytes or a plain value.
    std::string content;
    for (const FormParameter& p : parameters) {
      *body += delimiter + "\r\nContent-Disposition: form-data; name=\"" + EscapeQuoted(p.name) + "\"";
      if (p.isFile) {
        if (!ReadWholeFile(p.value, &content)) {
          *error = "cannot read " + p.value;
          return false;
        }
        *body += "; filename=\"" + EscapeQuoted(BaseName(p.value)) + "\"";
      } else {
        content = p.value;
      }
      if (content.find(delimiter) != std::string::npos) {
        *error = "the part " + p.name + " holds the boundary";
        return false;
      }
      *body += "\r\n\r\n" + content + "\r\n";
    }
    *body += delimiter + "--\r\n";
  } catch (const std::exception&) {
    // Growing the body can throw when memory runs out; the partial body is dropped.
    body->clear();
    *error = "the body does not fit in memory";
    return false;
  }
  return true;
}

}  // namespace inet
