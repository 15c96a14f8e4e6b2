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

std::string BytesToText(const std::string& bytes) {
  return codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(bytes, codepage::Invalid::Replace));
}

}  // namespace

bool ParseNewInfoBytes(const std::string& bytes, NewInfo* out, std::string* text) {
  *text = BytesToText(bytes);
  Cls_OperXML xml;
  if (!xml.LoadXMLString(*text)) return false;
  out->version = xml.GetRootNodeValue("v");
  out->lowestVersion = xml.GetRootNodeValue("lv");
  out->serverXmlMd5 = xml.GetRootNodeValue("c");
  return true;
}

bool ParseVersionInfoBytes(const std::string& bytes, VersionInfo* out, std::string* text, std::string* error) {
  *text = BytesToText(bytes);
  Cls_OperXML xml;
  if (!xml.LoadXMLString(*text)) {
    *error = "not XML";
    return false;
  }
  VersionInfo v;
  v.name = xml.GetRootNodeValue("na");
  v.md5 = xml.GetRootNodeValue("c");
  v.length = LeadingDouble(xml.GetRootNodeValue("leng"));
  double n = std::round(LeadingDouble(xml.GetRootNodeValue("n")));
  v.urlCount = n < 1 ? 0 : n > kMaxPatchUrls ? kMaxPatchUrls + 1 : static_cast<int>(n);
  v.des = xml.GetRootNodeValue("des");
  if (v.urlCount >= 1) {
    if (v.urlCount > kMaxPatchUrls) {
      *error = "too many addresses";
      return false;
    }
    if (!IsPlainFileName(v.name)) {
      *error = "the patch name is not a plain file name";
      return false;
    }
    if (!(v.length >= 0) || v.length > kMaxPatchLength) {
      *error = "the patch length is out of range";
      return false;
    }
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
  if (!FileExists(path, "updateinfo.xml")) {
    std::error_code ec;
    std::filesystem::create_directories(AppFile("ini"), ec);
    xml.NewXmlDoc(path);
  }
  if (!xml.LoadFiles(path)) return false;
  WriteDebugLog("writeVerInfo ver：" + ver + ",des：" + des);
  TiXmlElement* info = xml.CreateNode("", "", "info", "");
  if (!info) return false;
  info->SetAttribute("ver", ver);
  info->SetAttribute("des", des);
  return xml.SaveFiles();
}
