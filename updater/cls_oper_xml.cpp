/*
 * Holds one TinyXML document at a time, with its document element and the file path to save to.
 * Every load goes through Parse, which replaces the old document first, so a failed load leaves no
 * root and later calls do nothing. A file declaring a code page 936 name is turned into UTF-8 on
 * load and back when saved.
 */
#include "updater/cls_oper_xml.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/text/codepage.h"
#include "platform/text/xml_guard.h"
#include "updater/xml_path.h"

namespace {

// The gb2312 declaration makes SaveFiles write new documents in code page 936.
const char kNewDocument[] =
    "<?xml   version=\"1.0\"   encoding=\"gb2312\"?><root></root>";

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool IsCp936Name(const std::string& encoding) {
  std::string e = Lower(encoding);
  return e == "gb2312" || e == "gbk" || e == "gb18030" || e == "cp936";
}

// The encoding named by the document's XML declaration, "" when it names none.
std::string DeclaredEncoding(const std::string& bytes) {
  // Only text starting with "<?xml" is read. The value lies between the first quote after
  // "encoding" and the next quote of the same kind, so encoding='GBK' gives "GBK".
  if (bytes.compare(0, 5, "<?xml") != 0) return "";
  size_t end = bytes.find("?>");
  std::string decl = bytes.substr(0, end);
  size_t at = decl.find("encoding");
  if (at == std::string::npos) return "";
  size_t q = decl.find_first_of("\"'", at);
  if (q == std::string::npos) return "";
  size_t close = decl.find(decl[q], q + 1);
  if (close == std::string::npos) return "";
  return decl.substr(q + 1, close - q - 1);
}

}  // namespace

bool Cls_OperXML::Parse(const std::string& utf8) {
  doc_ = std::make_unique<TiXmlDocument>();
  // root_ is cleared before the check, so a failed parse leaves HasRoot false even when a document
  // was loaded before.
  root_ = nullptr;
  if (CheckXmlText(utf8, XmlEncoding::Utf8) != XmlCheck::Fits) return false;
  doc_->Parse(utf8.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc_->Error() || !doc_->RootElement()) return false;
  root_ = doc_->RootElement();
  return true;
}

TiXmlDocument* Cls_OperXML::LoadFiles(const std::string& PathName) {
  std::ifstream in(PathName, std::ios::binary);
  std::string bytes;
  if (in) {
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  // A missing, unreadable or oversized file becomes empty text, which then fails to parse. A UTF-8
  // byte-order mark takes precedence over any declared encoding, and bytes invalid in code page
  // 936 are replaced.
  if (bytes.size() > kMaxXmlFileBytes) bytes.clear();
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    bytes.erase(0, 3);
  else if (IsCp936Name(DeclaredEncoding(bytes)))
    bytes = codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(bytes, codepage::Invalid::Replace));
  if (!Parse(bytes)) return nullptr;
  path_ = PathName;
  return doc_.get();
}

TiXmlElement* Cls_OperXML::LoadXMLString(const std::string& xmlString) {
  if (!Parse(xmlString)) return nullptr;
  bHadLoad = true;
  return root_;
}

void Cls_OperXML::NewXmlDoc(const std::string& savePath) {
  path_ = savePath;
  Parse(kNewDocument);
  SaveFiles();
}

bool Cls_OperXML::SaveFiles() {
  if (!HasRoot() || path_.empty()) return false;
  TiXmlPrinter printer;
  doc_->Accept(&printer);
  std::string text = printer.Str();
  // The UTF-8 output is turned into code page 936 only when a declaration is the document's first
  // child and names that code page.
  const TiXmlDeclaration* decl = doc_->FirstChild() ? doc_->FirstChild()->ToDeclaration() : nullptr;
  if (decl && IsCp936Name(decl->Encoding()))
    text = codepage::Utf16ToCp936(codepage::Utf8ToUtf16(text), codepage::Invalid::Replace);
  // The text is written first to a ".tmp" file beside the target. Its stream closes at the end of
  // the block, before the rename replaces the file, and the work file is removed when the rename
  // fails.
  std::string work = path_ + ".tmp";
  {
    std::ofstream out(work, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush())
      return false;
  }
  std::error_code ec, ignored;
  std::filesystem::rename(work, path_, ec);
  if (ec) std::filesystem::remove(work, ignored);
  return !ec;
}

TiXmlElement* Cls_OperXML::CreateNode(const std::string& Parent, const std::string& refChild,
                                      const std::string& node_name, const std::string& node_value) {
  if (!HasRoot()) return nullptr;
  // The element is built on the stack. TinyXML inserts a copy that carries its own text child, and
  // the local element is destroyed on return.
  TiXmlElement element(node_name.c_str());
  if (!node_value.empty()) element.LinkEndChild(new TiXmlText(node_value.c_str()));
  if (Parent.empty()) {
    TiXmlNode* added = root_->InsertEndChild(element);
    return added ? added->ToElement() : nullptr;
  }
  TiXmlElement* parent = SelectElement(root_, Parent);
  TiXmlElement* before = refChild.empty() ? nullptr : SelectElement(root_, refChild);
  if (!parent || (before && before->Parent() != parent)) return nullptr;
  TiXmlNode* added = before ? parent->InsertBeforeChild(before, element) : parent->InsertEndChild(element);
  TiXmlElement* created = added ? added->ToElement() : nullptr;
  if (!created) return nullptr;
  // The new element by its path below the parent's: its place among the siblings of its name.
  std::string own = ElementPath(created);
  // Only elements placed under a Parent path get st="1". AddAttr reselects the parent by its full
  // path and the child by the last step of its own path.
  AddAttr(ElementPath(parent), own.substr(own.rfind('/') + 1), "st", "1");
  return created;
}

bool Cls_OperXML::AddAttr(const std::string& Parent, const std::string& Obj_Node, const std::string& attrName,
                          const std::string& strAttrValue) {
  if (!HasRoot()) return false;
  TiXmlElement* parent = Parent.empty() ? root_ : SelectElement(doc_.get(), Parent);
  TiXmlElement* node = parent ? SelectElement(parent, Obj_Node) : nullptr;
  if (!node || attrName.empty()) return false;
  // An attribute of that name that is already present receives the new value.
  node->SetAttribute(attrName, strAttrValue);
  return true;
}

std::string Cls_OperXML::GetRootNodeValue(const std::string& nodTxt) {
  if (!HasRoot()) return "";
  const char* value = root_->Attribute(nodTxt.c_str());
  return value ? value : "";
}
