/*
 * Wraps one heap TinyXML document, owned through doc, for loading, searching, editing and saving.
 * Every load goes through LoadInto or ParseInto, which discard the old document first, so a failed
 * load leaves none. Only Open and Create set filePath, which Save reuses. Each element argument
 * must pass Owns, a check that it belongs to the current document, before it is touched. Texts are
 * converted between UTF-16 and UTF-8 on every call, and a save writes a temporary file beside the
 * target and then renames it into place.
 */
#include "foundation/xml/xml_file.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "platform/text/codepage.h"
#include "platform/text/xml_guard.h"

namespace fs = std::filesystem;

namespace {

// TinyXML can step past the end of its text on a multi-byte sequence cut short there; zero bytes
// after the text keep every such step inside the buffer.
constexpr size_t kParsePadding = 16;

// TinyXML writes any name as given; a name that is not an XML name would make a file that no
// parser reads back.
bool IsXmlName(const std::string& name) {
  // Accepted names are non-empty and do not start with '-', '.' or a digit. Their ASCII bytes must
  // be letters, digits, '_', '-', '.' or ':', while bytes from 0x80 up pass unchecked. "2nd" and
  // "a b" fail; "a:b" passes.
  if (name.empty()) return false;
  unsigned char first = static_cast<unsigned char>(name[0]);
  if (first == '-' || first == '.' || (first >= '0' && first <= '9')) return false;
  for (unsigned char c : name) {
    bool ascii = c < 0x80;
    if (ascii && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.' || c == ':'))
      return false;
  }
  return true;
}

// The first element of the subtree under start (start included, depth-first, document order)
// that matches; iterative, so deep documents cannot exhaust the stack.
template <class Match>
TiXmlElement* FirstInSubtree(TiXmlElement* start, Match match) {
  // Take a start A whose children are B (holding C) and D. The visit order is A, B, C. C has no
  // sibling, so the climb goes to B, whose sibling D comes next. From D the climb reaches A, next
  // stays null and the loop ends. Siblings of start are never visited.
  TiXmlElement* e = start;
  while (e) {
    if (match(e)) return e;
    if (TiXmlElement* child = e->FirstChildElement()) {
      e = child;
      continue;
    }
    TiXmlElement* next = nullptr;
    while (e != start && !(next = e->NextSiblingElement())) e = e->Parent()->ToElement();
    e = next;  // null once the climb is back at start
  }
  return nullptr;
}

// The two overloads let SetAll serve both attribute map kinds.
std::string Utf8Of(const std::string& s) { return s; }
std::string Utf8Of(const std::u16string& s) { return XmlFile::WideToUtf8(s); }

template <class Map>
bool SetAll(TiXmlElement* element, const Map& attributes) {
  // All names are checked before any attribute is set, so one bad name leaves the element
  // unchanged.
  for (const auto& [name, value] : attributes)
    if (!IsXmlName(Utf8Of(name))) return false;
  for (const auto& [name, value] : attributes) element->SetAttribute(Utf8Of(name), Utf8Of(value));
  return true;
}

}  // namespace

XmlFile::~XmlFile() { delete doc; }

std::u16string XmlFile::Utf8ToWide(std::string_view text) { return codepage::Utf8ToUtf16(text); }

std::string XmlFile::WideToUtf8(std::u16string_view text) { return codepage::Utf16ToUtf8(text); }

// Comparing the node's own document with doc rejects nodes of another document. A null doc or a
// null element gives false.
bool XmlFile::Owns(const TiXmlNode* element) const {
  return doc && element && element->GetDocument() == doc;
}

void XmlFile::Discard() {
  delete doc;
  doc = nullptr;
}

bool XmlFile::ParseInto(std::string text) {
  // Discarding first means every failure below returns with no document.
  Discard();
  if (text.find('\0') != std::string::npos) return false;  // a NUL would end the parse early
  if (CheckXmlText(text, XmlEncoding::Utf8) != XmlCheck::Fits) return false;
  // The zeros are added only after the NUL check, so they are never taken for an embedded NUL.
  text.append(kParsePadding, '\0');
  doc = new TiXmlDocument();
  doc->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (!doc->Error()) return true;
  Discard();
  return false;
}

bool XmlFile::LoadInto(const std::string& utf8Path) {
  std::error_code ec;
  std::ifstream in(utf8Path, std::ios::binary);
  // Directories and other non-regular paths are refused, as are files that cannot be opened.
  if (!fs::is_regular_file(utf8Path, ec) || !in) {
    Discard();
    return false;
  }
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // LoadInto never touches filePath. OpenNarrow and OpenWide therefore keep whatever path was
  // there, and Save writes the newly loaded content to it.
  return ParseInto(XmlFileText(raw));
}

bool XmlFile::Open(const std::u16string& path) {
  // The path is cleared first, so a failed Open leaves neither a document nor a path.
  filePath.clear();
  if (!LoadInto(WideToUtf8(path))) return false;
  // A file holding only a declaration or comments parses without error but has no root element, so
  // it is refused too.
  if (!doc->RootElement()) {
    Discard();
    return false;
  }
  filePath = path;
  return true;
}

bool XmlFile::OpenFromMemory(const char* text, size_t length) {
  if (!text) {
    Discard();
    return false;
  }
  // Exactly length bytes are copied, so text needs no terminating zero.
  return ParseInto(std::string(text, length));
}

bool XmlFile::OpenNarrow(const std::string& path) { return LoadInto(path); }

bool XmlFile::OpenWide(const std::u16string& path) { return LoadInto(WideToUtf8(path)); }

bool XmlFile::Create(const std::u16string& path) {
  Discard();
  doc = new TiXmlDocument();
  doc->LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
  fs::path folder = fs::path(WideToUtf8(path)).parent_path();
  std::error_code ec;
  // Errors from folder creation are ignored; SaveAs then fails if the folder is still missing.
  if (!folder.empty()) fs::create_directories(folder, ec);
  // The path is set before the write. Even when SaveAs fails, the new document and its path stay,
  // and a later Save tries again.
  filePath = path;
  return SaveAs(path);
}

bool XmlFile::SaveAs(const std::u16string& path) {
  if (!doc || path.empty()) return false;
  fs::path target(WideToUtf8(path));
  std::error_code ec;
  // A link is resolved so that the rename below replaces the file it points to, not the link
  // itself. A link whose target cannot be resolved fails the save.
  if (fs::is_symlink(target, ec)) {
    target = fs::canonical(target, ec);  // write where the link points
    if (ec) return false;
  }
  static std::atomic<unsigned> counter{0};
  fs::path temp = target;
  // The random number and the process-wide counter make it unlikely that two saves share a
  // temporary name. The temporary file lies in the target's own folder.
  temp += ".~" + std::to_string(std::random_device{}()) + "." + std::to_string(counter++);
  if (!doc->SaveFile(temp.c_str())) {
    fs::remove(temp, ec);
    return false;
  }
  // An existing target's permissions are carried over to the temporary file. A missing target
  // leaves the temporary file with its defaults, and errors here are ignored.
  fs::file_status old = fs::status(target, ec);
  if (!ec && fs::exists(old)) fs::permissions(temp, old.permissions(), ec);
  // If the rename fails, the temporary file is removed and false is returned.
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

// False without a document, or when no path was ever kept.
bool XmlFile::Save() { return doc && !filePath.empty() && SaveAs(filePath); }

// filePath survives Discard, so without a document an empty path is returned instead of a stale
// one.
std::u16string XmlFile::GetFilePath() const { return doc ? filePath : std::u16string(); }

bool XmlFile::GetDeclaration(std::u16string& version, std::u16string& encoding, std::u16string& standalone) const {
  version.clear();
  encoding.clear();
  standalone.clear();
  if (!doc) return false;
  // Only the document's first child is checked for a declaration.
  const TiXmlNode* first = doc->FirstChild();
  if (const TiXmlDeclaration* decl = first ? first->ToDeclaration() : nullptr) {
    version = Utf8ToWide(decl->Version());
    encoding = Utf8ToWide(decl->Encoding());
    standalone = Utf8ToWide(decl->Standalone());
  }
  return true;
}

bool XmlFile::GetRootElement(TiXmlElement*& element) const {
  element = doc ? doc->RootElement() : nullptr;
  return element != nullptr;
}

bool XmlFile::FindElement(TiXmlElement* start, const std::u16string& tag, TiXmlElement*& found) const {
  found = nullptr;
  if (!Owns(start)) return false;
  std::string name = WideToUtf8(tag);
  found = FirstInSubtree(start, [&](TiXmlElement* e) { return e->ValueStr() == name; });
  return found != nullptr;
}

bool XmlFile::FindChildElement(TiXmlElement* parent, const std::u16string& tag, TiXmlElement*& found) const {
  found = Owns(parent) ? parent->FirstChildElement(WideToUtf8(tag)) : nullptr;
  return found != nullptr;
}

bool XmlFile::FindElementByAttribute(TiXmlElement* start, const std::u16string& tag, const std::u16string& name,
                                     const std::u16string& value, TiXmlElement*& found) const {
  found = nullptr;
  if (!Owns(start)) return false;
  std::string tag8 = WideToUtf8(tag), name8 = WideToUtf8(name), value8 = WideToUtf8(value);
  found = FirstInSubtree(start, [&](TiXmlElement* e) {
    if (e->ValueStr() != tag8) return false;
    // One attribute must match both the name and the value. For example, <item name="volume">
    // matches the tag item, the name name and the value volume.
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
      if (a->NameTStr() == name8 && a->ValueStr() == value8) return true;
    return false;
  });
  return found != nullptr;
}

bool XmlFile::GetElementTextUtf8(TiXmlElement* element, std::string& text) const {
  text.clear();
  if (!Owns(element)) return false;
  const TiXmlNode* first = element->FirstChild();
  // Only the first child counts: <a>x<b/>y</a> gives "x", and <a><b/>x</a> gives an empty text
  // with a true result.
  if (first && first->ToText()) text = first->ValueStr();
  return true;
}

bool XmlFile::GetElementText(TiXmlElement* element, std::u16string& text) const {
  std::string utf8;
  // If the element is refused, text becomes empty and the result is false.
  bool ok = GetElementTextUtf8(element, utf8);
  text = Utf8ToWide(utf8);
  return ok;
}

bool XmlFile::GetElementTextByName(TiXmlElement* start, const std::u16string& tag, std::u16string& text) const {
  TiXmlElement* found = nullptr;
  // The search includes start itself.
  if (!FindElement(start, tag, found)) {
    text.clear();
    return false;
  }
  return GetElementText(found, text);
}

bool XmlFile::SetElementText(TiXmlElement* element, const std::u16string& text) {
  if (!Owns(element)) return false;
  // An empty text still adds one empty text child.
  element->Clear();
  element->LinkEndChild(new TiXmlText(WideToUtf8(text)));
  return true;
}

bool XmlFile::GetAttributes(TiXmlElement* element, WideAttributeMap& attributes) const {
  if (!Owns(element)) return false;
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    attributes.emplace(Utf8ToWide(a->NameTStr()), Utf8ToWide(a->ValueStr()));
  return true;
}

bool XmlFile::GetAttributes(TiXmlElement* element, Utf8AttributeMap& attributes) const {
  if (!Owns(element)) return false;
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    attributes.emplace(a->NameTStr(), a->ValueStr());
  return true;
}

bool XmlFile::SetAttributeValue(TiXmlElement* element, const std::u16string& name, const std::u16string& value) {
  if (!Owns(element)) return false;
  std::string name8 = WideToUtf8(name);
  // Only the first attribute of that name changes. No name check is needed because the attribute
  // already exists.
  for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    if (a->NameTStr() == name8) {
      a->SetValue(WideToUtf8(value));
      return true;
    }
  }
  return false;
}

bool XmlFile::UpdateAttributes(TiXmlElement* element, const WideAttributeMap& attributes) {
  if (!Owns(element)) return false;
  for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    // Each attribute name is converted to UTF-16 for the lookup. The result is true even when no
    // key matched.
    auto it = attributes.find(Utf8ToWide(a->NameTStr()));
    if (it != attributes.end()) a->SetValue(WideToUtf8(it->second));
  }
  return true;
}

bool XmlFile::UpdateAttributes(TiXmlElement* element, const Utf8AttributeMap& attributes) {
  if (!Owns(element)) return false;
  for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    auto it = attributes.find(a->NameTStr());
    if (it != attributes.end()) a->SetValue(it->second);
  }
  return true;
}

bool XmlFile::UpdateAttributes(const WideAttributeMap& attributes) {
  TiXmlElement* root = nullptr;
  // False when the document has no root element.
  return GetRootElement(root) && UpdateAttributes(root, attributes);
}

bool XmlFile::UpdateAttributes(const Utf8AttributeMap& attributes) {
  TiXmlElement* root = nullptr;
  return GetRootElement(root) && UpdateAttributes(root, attributes);
}

bool XmlFile::SetAttributes(TiXmlElement* element, const WideAttributeMap& attributes) {
  return Owns(element) && SetAll(element, attributes);
}

bool XmlFile::SetAttributes(TiXmlElement* element, const Utf8AttributeMap& attributes) {
  return Owns(element) && SetAll(element, attributes);
}

bool XmlFile::AddElement(TiXmlElement* parent, const std::u16string& tag, const std::u16string& text,
                         const WideAttributeMap& attributes, TiXmlElement*& added) {
  added = nullptr;
  // A null parent means the document itself; a non-null parent must belong to it.
  if (!doc || (parent && !Owns(parent))) return false;
  std::string tag8 = WideToUtf8(tag);
  if (!IsXmlName(tag8)) return false;
  // The unique_ptr frees the element when an attribute name is refused. Ownership passes to the
  // tree only once the element is complete.
  auto element = std::make_unique<TiXmlElement>(tag8);
  if (!SetAll(element.get(), attributes)) return false;
  if (!text.empty()) element->LinkEndChild(new TiXmlText(WideToUtf8(text)));
  TiXmlNode* owner = parent ? static_cast<TiXmlNode*>(parent) : doc;
  // LinkEndChild returns the node it linked, which here is the new element.
  added = owner->LinkEndChild(element.release())->ToElement();
  return added != nullptr;
}

bool XmlFile::RemoveElement(TiXmlElement* element) {
  // The element must have a parent. The root's parent is the document, so the root can be removed
  // too.
  return Owns(element) && element->Parent() && element->Parent()->RemoveChild(element);
}
