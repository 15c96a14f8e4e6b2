/*
 * Turns the server's code page 936 description files into NewInfo and VersionInfo, and records
 * found patches in ini/updateinfo.xml. Both parsers decode the bytes to UTF-8 once, hand back a
 * shortened copy for the log, and read root attributes through Cls_OperXML. Only the version
 * parser checks the values against the bounds of the header.
 */
#include "updater/description_files.h"

#include <cmath>
#include <filesystem>

#include "platform/text/codepage.h"
#include "updater/app_path.h"
#include "updater/cls_oper_xml.h"
#include "updater/debug_log.h"
#include "updater/patch_container.h"
#include "updater/update_http.h"
#include "updater/update_utils.h"

namespace {

// Bytes that are invalid in code page 936 become replacement characters instead of failing the
// parse.
std::string BytesToText(const std::string& bytes) {
  return codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(bytes, codepage::Invalid::Replace));
}

// At most `bytes` bytes of UTF-8 text, never ending inside a character.
std::string Utf8Prefix(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

std::string LogExcerpt(const std::string& text) {
  if (text.size() <= kMaxLoggedFileBytes) return text;
  // The marker gives the full size: a 5000-byte text logs its first 2048 bytes, then "...(5000
  // bytes)".
  return Utf8Prefix(text, kMaxLoggedFileBytes) + "...(" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

bool ParseNewInfoBytes(const std::string& bytes, NewInfo* out, std::string* text) {
  std::string whole = BytesToText(bytes);
  *text = LogExcerpt(whole);
  Cls_OperXML xml;
  if (!xml.LoadXMLString(whole)) return false;
  out->version = xml.GetRootNodeValue("v");
  out->lowestVersion = xml.GetRootNodeValue("lv");
  out->serverXmlMd5 = xml.GetRootNodeValue("c");
  return true;
}

bool ParseVersionInfoBytes(const std::string& bytes, VersionInfo* out, std::string* text, std::string* error) {
  std::string whole = BytesToText(bytes);
  *text = LogExcerpt(whole);
  Cls_OperXML xml;
  if (!xml.LoadXMLString(whole)) {
    *error = "not XML";
    return false;
  }
  VersionInfo v;
  v.name = xml.GetRootNodeValue("na");
  v.md5 = xml.GetRootNodeValue("c");
  v.length = LeadingDouble(xml.GetRootNodeValue("leng"));
  // n is rounded and clamped before conversion. For example, 2.6 becomes 3, anything below 1 gives
  // 0 (no patch), and anything above 64 becomes 65, so the check below rejects it instead of
  // dropping addresses.
  double n = std::round(LeadingDouble(xml.GetRootNodeValue("n")));
  v.urlCount = n < 1 ? 0 : n > kMaxPatchUrls ? kMaxPatchUrls + 1 : static_cast<int>(n);
  // des is cut whether or not a patch is listed.
  v.des = Utf8Prefix(xml.GetRootNodeValue("des"), kMaxDescriptionBytes);
  if (v.urlCount >= 1) {
    if (v.urlCount > kMaxPatchUrls) {
      *error = "too many addresses";
      return false;
    }
    if (!IsPlainFileName(v.name)) {
      *error = "the patch name is not a plain file name";
      return false;
    }
    // The negated comparison makes a NaN length fail as well as a negative one.
    if (!(v.length >= 0) || v.length > kMaxPatchLength) {
      *error = "the patch length is out of range";
      return false;
    }
    // Fractions of a byte are dropped, so 1234.7 becomes 1234.
    v.length = std::floor(v.length);
    for (int k = 1; k <= v.urlCount; ++k) v.urls.push_back(xml.GetRootNodeValue("u" + std::to_string(k)));
  }
  *out = v;
  return true;
}

bool writeVerInfo(const std::string& ver, const std::string& des) {
  if (des.empty()) return true;
  std::string path = AppFile("ini/updateinfo.xml");
  Cls_OperXML xml;
  TiXmlDocument* doc = FileExists(path, "updateinfo.xml") ? xml.LoadFiles(path) : nullptr;
  if (!doc) {
    std::error_code ec;
    std::filesystem::create_directories(AppFile("ini"), ec);
    xml.NewXmlDoc(path);
    // The new document is created on disk and loaded again, so the rest of the function works on
    // the loaded document.
    doc = xml.LoadFiles(path);
    if (!doc) return false;
  }
  WriteDebugLog("writeVerInfo ver：" + ver + ",des：" + des);
  // Each run that finds a patch records it again: the latest record of a version replaces the
  // earlier ones, so the file stays bounded.
  TiXmlElement* root = doc->RootElement();
  for (TiXmlElement* e = root->FirstChildElement("info"); e;) {
    // The next sibling is taken before RemoveChild, which deletes e in TinyXML.
    TiXmlElement* next = e->NextSiblingElement("info");
    const char* recorded = e->Attribute("ver");
    if (recorded && ver == recorded) root->RemoveChild(e);
    e = next;
  }
  TiXmlElement* info = xml.CreateNode("", "", "info", "");
  if (!info) return false;
  info->SetAttribute("ver", ver);
  info->SetAttribute("des", des);
  return xml.SaveFiles();
}
