// Bodies of the client's POST requests: a URL-encoded form, and multipart/form-data with the
// client's fixed boundary.
#pragma once
#include <string>
#include <vector>

namespace inet {

struct FormParameter {
  std::string name;
  std::string value;  // a local file's path when isFile is set
  bool isFile = false;
};

struct FormCookie {
  std::string name;
  std::string value;
};

// The boundary of multipart bodies; every delimiter line puts two more hyphens in front of it.
constexpr char kMultipartBoundary[] = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

// name=value pairs joined by "&", names and values URL-encoded (a space becomes "+").
std::string BuildFormBody(const std::vector<FormParameter>& parameters);

// The multipart body: one part per parameter, a file part carrying the file's bytes and its base
// name, then the closing delimiter. False (and the reason in *error) when a file cannot be read
// or a value or file holds the delimiter itself, which would split the part.
bool BuildMultipartBody(const std::vector<FormParameter>& parameters, std::string* body, std::string* error);

// A name or file name inside a quoted header parameter: '"', CR and LF become %22, %0D and %0A.
std::string EscapeQuoted(const std::string& text);

}  // namespace inet
