/*
 * Turns the XML text of a skin into a tree of controls. Create resolves the file name against the
 * resource folder, reads the file whole and passes its text to CreateFromText, which checks it,
 * parses it with TinyXML and, for a Window root, applies the window's attributes, Font and Default
 * elements to the manager before choosing the element to build. Parse then walks that element and
 * its siblings recursively: each becomes a built-in control or one from the callback, receives the
 * manager, the skin defaults of its class and then its own attributes, builds its children if it
 * is a container, and is added to its parent.
 */
#include "platform/ui/dialog_builder.h"
#include "platform/ui/video_area.h"

#include <tinyxml.h>

#include <fstream>
#include <sstream>

#include "platform/text/codepage.h"
#include "platform/text/xml_guard.h"

namespace {

// A null pointer from TinyXML gives an empty string.
CDuiString U16(const char* s) { return CDuiString(codepage::Utf8ToUtf16(s ? s : "")); }

// Names are matched exactly and case-sensitively; an unknown name gives null so that Parse can ask
// the callback.
CControlUI* MakeKnown(const std::string& cls) {
  if (cls == "Control") return new CControlUI;
  if (cls == "Container") return new CContainerUI;
  if (cls == "VerticalLayout") return new CVerticalLayoutUI;
  if (cls == "HorizontalLayout") return new CHorizontalLayoutUI;
  if (cls == "TabLayout") return new CTabLayoutUI;
  if (cls == "Label") return new CLabelUI;
  if (cls == "VideoArea") return new CVideoAreaUI;
  if (cls == "Text") return new CTextUI;
  if (cls == "Button") return new CButtonUI;
  if (cls == "Option") return new COptionUI;
  if (cls == "CheckBox") return new CCheckBoxUI;
  if (cls == "Edit") return new CEditUI;
  if (cls == "RichEdit") return new CRichEditUI;
  if (cls == "Combo") return new CComboUI;
  if (cls == "List") return new CListUI;
  if (cls == "ListLabelElement") return new CListLabelElementUI;
  if (cls == "ListContainerElement") return new CListContainerElementUI;
  if (cls == "ScrollBar") return new CScrollBarUI;
  if (cls == "Progress") return new CProgressUI;
  return nullptr;
}

// Element nesting is bounded so that a hostile skin cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// Returns the first control built, or null when no element gave one; without a parent it stops
// after that first control, so one root is returned.
CControlUI* Parse(TiXmlElement* e, IDialogBuilderCallback* cb, CPaintManagerUI* pm, CContainerUI* parent, int depth) {
  CControlUI* first = nullptr;
  for (; e; e = e->NextSiblingElement()) {
    std::string cls = e->Value() ? e->Value() : "";
    CControlUI* c = MakeKnown(cls);
    // An element that neither list nor callback knows is skipped together with its whole subtree.
    if (!c && cb) c = cb->CreateControl(U16(cls.c_str()).GetData());
    if (!c) continue;
    // Manager and parent are set before any attribute, so attribute setters can reach the manager.
    c->SetManager(pm, parent);
    // The class's skin defaults go first so that the element's own attributes, applied next,
    // override them.
    CDuiString defaults = pm ? pm->GetDefaultAttributeList(U16(cls.c_str())) : CDuiString();
    if (!defaults.IsEmpty()) c->ApplyAttributeList(defaults);
    for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) c->SetAttribute(U16(a->Name()), U16(a->Value()));
    // Children are built only for containers and only while depth is below kMaxDepth: the root is
    // depth 0, so the children of an element at depth 64 are dropped while that element itself is
    // kept.
    if (auto* box = dynamic_cast<CContainerUI*>(c); box && e->FirstChildElement() && depth < kMaxDepth)
      Parse(e->FirstChildElement(), cb, pm, box, depth + 1);
    // The child is added only after its own attributes and subtree are complete.
    if (parent) parent->Add(c);
    if (!first) first = c;
    if (!parent) break;  // one root
  }
  return first;
}

}  // namespace

CControlUI* CDialogBuilder::Create(const CDuiString& skinFile, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent) {
  std::u16string path = skinFile.str();
  if (path.empty()) return nullptr;
  // A name not starting with '/' is taken relative to the resource folder: "main.xml" becomes the
  // resource path followed by "main.xml".
  if (path[0] != u'/') path = CPaintManagerUI::GetResourcePath().str() + path;
  std::ifstream in(codepage::Utf16ToUtf8(path), std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  return CreateFromText(text.str(), callback, manager, parent);
}

CControlUI* CDialogBuilder::CreateFromText(const std::string& xml, IDialogBuilderCallback* callback,
                                           CPaintManagerUI* manager, CControlUI* parent) {
  // Text that CheckXmlText does not pass never reaches TinyXML.
  if (CheckXmlText(xml, XmlEncoding::Utf8) != XmlCheck::Fits) return nullptr;
  TiXmlDocument doc;
  doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) return nullptr;
  TiXmlElement* root = doc.RootElement();
  if (!root) return nullptr;
  TiXmlElement* first = root;
  if (std::string(root->Value()) == "Window") {
    if (manager) {
      for (TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next()) {
        std::string n = a->Name();
        CDuiString v = U16(a->Value());
        // Each attribute is parsed as a rectangle; for "size" and "mininfo" its left and top serve
        // as width and height.
        RECT r = ui::ParseRect(v);
        if (n == "size") manager->SetInitSize(r.left, r.top);
        else if (n == "caption") manager->SetCaptionRect(r);
        else if (n == "mininfo") manager->SetMinInfo(r.left, r.top);
        else if (n == "sizebox") manager->SetSizeBox(r);
        else if (n == "defaultfontcolor") manager->SetDefaultTextColor(ui::ParseColor(v));
        else if (n == "disabledfontcolor") manager->SetDefaultDisabledColor(ui::ParseColor(v));
      }
    }
    first = nullptr;
    // A Font without an id takes the count of Font elements before it, given ids included: the
    // third Font gets 2.
    int fontIndex = 0;
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
      std::string v = e->Value();
      if (v == "Font") {
        ui::FontSpec f;
        int id = fontIndex++;
        e->QueryIntAttribute("id", &id);
        e->QueryIntAttribute("size", &f.size);
        const char* bold = e->Attribute("bold");
        const char* underline = e->Attribute("underline");
        const char* def = e->Attribute("default");
        f.bold = bold && std::string(bold) == "true";
        f.underline = underline && std::string(underline) == "true";
        if (manager) manager->AddFont(id, f, def && std::string(def) == "true");
      } else if (v == "Default") {
        if (manager && e->Attribute("name") && e->Attribute("value"))
          manager->AddDefaultAttributeList(U16(e->Attribute("name")), U16(e->Attribute("value")));
      } else if (v != "Image") {
        first = e;
        break;
      }
    }
    // The window settings and fonts already applied to the manager stay when no control element
    // follows.
    if (!first) return nullptr;
  }
  // A parent that is not a container yields null; a container parent receives every built
  // top-level control.
  auto* box = dynamic_cast<CContainerUI*>(parent);
  if (parent && !box) return nullptr;
  return Parse(first, callback, manager, box, 0);
}
