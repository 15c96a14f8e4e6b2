// The update server's description files, as bytes in code page 936:
//   "newinfo.xml":      <any v="newest" lv="lowest allowed" c="MD5 of server.xml"/>
//   "ver/<local>.xml":  <any na="patch file name" c="MD5 of the patch" leng="bytes" n="addresses"
//                        des="line##line" u1="http://..." ... un="..."/>
// and "ini/updateinfo.xml", where every found patch is recorded for the main program's update
// window: <root><info ver="local version" des="description"/>...</root> (gb2312), the latest
// record of each local version only.
#pragma once
#include <string>
#include <vector>

struct NewInfo {
  std::string version;       // v
  std::string lowestVersion; // lv, "" = none
  std::string serverXmlMd5;  // c
};

struct VersionInfo {
  std::string name;  // na
  std::string md5;   // c
  double length = 0; // leng
  int urlCount = 0;  // n; below 1 = no patch
  std::string des;
  std::vector<std::string> urls;  // u1 .. un
};

// Bounds of what a description may ask for.
constexpr int kMaxPatchUrls = 64;
constexpr double kMaxPatchLength = 1099511627776.0;  // 1 TiB
// Bytes of a patch's description (UTF-8) that are kept and recorded; the rest is dropped.
constexpr size_t kMaxDescriptionBytes = 4096;
// Bytes of a description file's text that go to the log.
constexpr size_t kMaxLoggedFileBytes = 2048;

// False when the bytes hold no XML document element. *text gets the file as text for the log (at
// most kMaxLoggedFileBytes of it).
bool ParseNewInfoBytes(const std::string& bytes, NewInfo* out, std::string* text);
// False with the reason in *error when the bytes hold no XML document element or, for a listed
// patch, the name is not a plain file name, the length is negative or above kMaxPatchLength, or n is
// above kMaxPatchUrls. *text as above; des is cut to kMaxDescriptionBytes.
bool ParseVersionInfoBytes(const std::string& bytes, VersionInfo* out, std::string* text, std::string* error);

// Records <info ver des> at the end of "ini/updateinfo.xml" in the program folder, in place of
// an earlier record of the same ver; nothing when des is empty. A file that is missing, or that
// cannot be read as a document (broken, or larger than kMaxXmlFileBytes), is begun anew. False
// when the file cannot be written.
bool writeVerInfo(const std::string& ver, const std::string& des);
