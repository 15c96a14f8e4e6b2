// XmlFile: one TinyXML document behind a UTF-16 interface. Texts cross the interface as UTF-16
// and live in the document as UTF-8; element arguments are elements of this object's current
// document (an element of another document, or null, makes the operation fail).
//
// Editing a settings file:
//   XmlFile xml;
//   if (!xml.Open(u"/home/u/.cfg/opts.xml") && !xml.Create(u"/home/u/.cfg/opts.xml")) return;
//   TiXmlElement* root = nullptr;
//   if (!xml.GetRootElement(root)) xml.AddElement(nullptr, u"opts", u"", {}, root);
//   TiXmlElement* item = nullptr;
//   if (!xml.FindElementByAttribute(root, u"item", u"name", u"volume", item))
//     xml.AddElement(root, u"item", u"", {{u"name", u"volume"}}, item);
//   xml.SetAttributes(item, {{u"value", u"7"}});
//   xml.Save();
//
// Not thread-safe: one thread uses an object at a time.
#pragma once
#include <tinyxml.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

using WideAttributeMap = std::map<std::u16string, std::u16string>;
using Utf8AttributeMap = std::map<std::string, std::string>;

class XmlFile {
 public:
  XmlFile() = default;
  ~XmlFile();
  XmlFile(const XmlFile&) = delete;
  XmlFile& operator=(const XmlFile&) = delete;

  // Loads the file; true when it parses and holds an element at its top level. The file path is
  // kept for Save only then; on failure no document remains.
  bool Open(const std::u16string& path);
  // Parses a copy of the text (UTF-8); false on a parse error, and then no document remains.
  bool OpenFromMemory(const char* text, size_t length);
  // Load the file and keep the previous file path (Save writes there).
  bool OpenNarrow(const std::string& path);
  bool OpenWide(const std::u16string& path);
  // A new document holding only the declaration (version "1.0", encoding "utf-8"), written at
  // once to the path; missing folders of the path are created.
  bool Create(const std::u16string& path);
  // Only a completely written file replaces the one at the path.
  bool SaveAs(const std::u16string& path);
  bool Save();
  std::u16string GetFilePath() const;

  // Empty texts when the first node is no declaration; false only without a document.
  bool GetDeclaration(std::u16string& version, std::u16string& encoding, std::u16string& standalone) const;
  bool GetRootElement(TiXmlElement*& element) const;
  // Depth-first in document order, the start element first.
  bool FindElement(TiXmlElement* start, const std::u16string& tag, TiXmlElement*& found) const;
  bool FindChildElement(TiXmlElement* parent, const std::u16string& tag, TiXmlElement*& found) const;
  bool FindElementByAttribute(TiXmlElement* start, const std::u16string& tag, const std::u16string& name,
                              const std::u16string& value, TiXmlElement*& found) const;

  // The element's first child when it is a text, else empty.
  bool GetElementText(TiXmlElement* element, std::u16string& text) const;
  bool GetElementTextUtf8(TiXmlElement* element, std::string& text) const;
  bool GetElementTextByName(TiXmlElement* start, const std::u16string& tag, std::u16string& text) const;
  // Removes every child of the element and gives it one text child.
  bool SetElementText(TiXmlElement* element, const std::u16string& text);

  // Adds the element's attributes to the map; names already in the map keep their values.
  bool GetAttributes(TiXmlElement* element, WideAttributeMap& attributes) const;
  bool GetAttributes(TiXmlElement* element, Utf8AttributeMap& attributes) const;
  // Changes an attribute the element has; false when it has none of that name.
  bool SetAttributeValue(TiXmlElement* element, const std::u16string& name, const std::u16string& value);
  // Changes the attributes the element has whose names are keys of the map; adds none.
  bool UpdateAttributes(TiXmlElement* element, const WideAttributeMap& attributes);
  bool UpdateAttributes(TiXmlElement* element, const Utf8AttributeMap& attributes);
  // The same on the root element.
  bool UpdateAttributes(const WideAttributeMap& attributes);
  bool UpdateAttributes(const Utf8AttributeMap& attributes);
  // Adds or replaces every entry of the map; false when a name is no XML name.
  bool SetAttributes(TiXmlElement* element, const WideAttributeMap& attributes);
  bool SetAttributes(TiXmlElement* element, const Utf8AttributeMap& attributes);

  // A new last child of parent (of the document without a parent) with a text child when the
  // text is not empty and the given attributes; false when the tag or a name is no XML name.
  bool AddElement(TiXmlElement* parent, const std::u16string& tag, const std::u16string& text,
                  const WideAttributeMap& attributes, TiXmlElement*& added);
  // Removes and deletes the element with everything in it.
  bool RemoveElement(TiXmlElement* element);

  static std::u16string Utf8ToWide(std::string_view text);
  static std::string WideToUtf8(std::u16string_view text);

 private:
  // True when element is an element of the current document.
  bool Owns(const TiXmlNode* element) const;
  bool LoadInto(const std::string& utf8Path);
  bool ParseInto(std::string text);
  void Discard();

  TiXmlDocument* doc = nullptr;
  std::u16string filePath;
};
