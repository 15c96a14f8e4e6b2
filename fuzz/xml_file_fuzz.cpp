// XmlFile reads documents from files and memory that anyone may have written: whatever the text,
// opening, reading, searching and editing it ends cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/xml/xml_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlFile xml;
  if (!xml.OpenFromMemory(reinterpret_cast<const char*>(data), size)) {
    TiXmlElement* none = nullptr;
    if (xml.GetRootElement(none)) abort();  // a failed open leaves no document
    return 0;
  }
  std::u16string version, encoding, standalone, text;
  if (!xml.GetDeclaration(version, encoding, standalone)) abort();
  TiXmlElement* root = nullptr;
  if (!xml.GetRootElement(root)) return 0;
  WideAttributeMap wide;
  Utf8AttributeMap narrow;
  xml.GetAttributes(root, wide);
  xml.GetAttributes(root, narrow);
  // Search for the names the document uses itself.
  for (TiXmlElement* e = root; e; e = e->FirstChildElement()) {
    std::u16string tag = XmlFile::Utf8ToWide(e->ValueStr());
    TiXmlElement* found = nullptr;
    bool findable = XmlFile::WideToUtf8(tag) == e->ValueStr();  // invalid UTF-8 has no UTF-16 form
    if (!xml.FindElement(root, tag, found) && findable) abort();
    xml.GetElementTextByName(root, tag, text);
    if (const TiXmlAttribute* a = e->FirstAttribute())
      xml.FindElementByAttribute(root, tag, XmlFile::Utf8ToWide(a->NameTStr()), XmlFile::Utf8ToWide(a->ValueStr()),
                                 found);
  }
  TiXmlElement* added = nullptr;
  xml.UpdateAttributes(wide);
  xml.AddElement(root, u"added", u"t<&>", {{u"k", u"v"}}, added);
  xml.SetElementText(root, u"replaced");
  xml.RemoveElement(root);
  return 0;
}
