/*
 * Turns the updater's XML record into display text. The file is read up to kMaxUpdateInfoBytes and
 * passed through XmlFileText and CheckXmlText. It is then parsed as legacy encoding, and each root
 * child whose ver matches contributes its formatted des. Every failure yields an empty string.
 */
#include "shell/update_info.h"

#include <tinyxml.h>

#include <set>

#include "foundation/encoding.h"
#include "platform/sys/file_io.h"
#include "platform/text/xml_guard.h"

namespace {

std::string TextOf(const TiXmlDocument& doc, const std::string& version) {
  const TiXmlElement* root = doc.RootElement();
  if (!root) return "";
  std::string text;
  std::set<std::string> shown;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* ver = e->Attribute("ver");
    const char* des = e->Attribute("des");
    // Repeats are found by comparing the raw des text, so a later entry with the same des adds
    // nothing.
    if (!ver || version != ver || !des || !shown.insert(des).second) continue;
    text += FormatUpdateDescription(des);
  }
  return text;
}

}  // namespace

std::string FormatUpdateDescription(const std::string& des) {
  std::vector<std::string> pieces = SplitString(des, "##");
  if (pieces.empty()) return "";
  std::string out;
  // If SplitString gives the pieces "a" and "b", the result is "a\r\nb\r\n\r\n".
  for (const std::string& p : pieces) out += p + "\r\n";
  return out + "\r\n";
}

std::string UpdateInfoTextFromXml(const std::string& xml, const std::string& version) {
  if (CheckXmlText(xml, XmlEncoding::Legacy) != XmlCheck::Fits) return "";
  TiXmlDocument doc;
  doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error()) return "";
  return TextOf(doc, version);
}

std::string UpdateInfoText(const std::string& xmlPath, const std::string& version) {
  const int fd = fileio::OpenForReading(xmlPath);
  std::string bytes;
  const bool read = fd >= 0 && fileio::ReadAll(fd, bytes, kMaxUpdateInfoBytes);
  fileio::Close(fd);
  return read ? UpdateInfoTextFromXml(XmlFileText(bytes), version) : "";
}
