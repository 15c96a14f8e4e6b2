// The updater's XML class on TinyXML: a document loaded from a file or a text, the attributes of
// its document element, a new document, elements appended under the document element, and saving
// back to the file it came from. Texts are UTF-8 in memory; a file declared as gb2312 (or gbk,
// gb18030) is code page 936 on disk, any other file UTF-8.
//
// Recording a found patch in "ini/updateinfo.xml":
//   Cls_OperXML xml;
//   if (!FileExists(path, "updateinfo.xml")) xml.NewXmlDoc(path);  // an empty <root>
//   xml.LoadFiles(path);
//   TiXmlElement* info = xml.CreateNode("", "", "info", "");
//   info->SetAttribute("ver", ver); info->SetAttribute("des", des);
//   xml.SaveFiles();
//
// Paths select single elements in the form of updater/xml_path.h. Every operation first checks
// that the current document has a document element and does nothing (empty result) when it has
// none.
#pragma once
#include <tinyxml.h>

#include <memory>
#include <string>

class Cls_OperXML {
 public:
  // A new document from the file; when it has a document element that becomes the root, the
  // path is kept for SaveFiles and the document is returned; else null.
  TiXmlDocument* LoadFiles(const std::string& PathName);
  // A new document parsed from the text; its document element (and bHadLoad set), or null.
  TiXmlElement* LoadXMLString(const std::string& xmlString);
  // A document made of the declaration with version 1.0 and encoding gb2312 and an empty element
  // "root", saved at once to `savePath` (which later saves use).
  void NewXmlDoc(const std::string& savePath);
  // Saves the document to the path of LoadFiles or NewXmlDoc; false when there is none or the
  // file cannot be written. Only the complete file replaces the old one.
  bool SaveFiles();
  // A new element with the text `node_value`. Without `Parent` it becomes the root's last child.
  // With one, `Parent` and `refChild` are selected from the root: the element goes into the
  // parent before the refChild element (last when refChild selects nothing) and gets st="1"
  // through AddAttr. Null when the parent is not found or refChild is not a child of it.
  TiXmlElement* CreateNode(const std::string& Parent, const std::string& refChild,
                           const std::string& node_name, const std::string& node_value);
  // Selects `Parent` from the document (the root when empty), then `Obj_Node` under it, and gives
  // that element the attribute. False when either selects nothing.
  bool AddAttr(const std::string& Parent, const std::string& Obj_Node, const std::string& attrName,
               const std::string& strAttrValue);
  // The document element's attribute `nodTxt`; "" when it or the document is missing.
  std::string GetRootNodeValue(const std::string& nodTxt);

  bool bHadLoad = false;

 private:
  bool HasRoot() const { return root_ != nullptr; }
  // Parses UTF-8 text into a fresh document; true when it has a document element.
  bool Parse(const std::string& utf8);

  std::unique_ptr<TiXmlDocument> doc_;
  TiXmlElement* root_ = nullptr;
  std::string path_;
};

// Bounds of what the class reads.
constexpr size_t kMaxXmlFileBytes = 16 * 1024 * 1024;
