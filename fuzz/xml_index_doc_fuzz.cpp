// Markup files come from outside: any bytes, read as UTF-8 the way LoadFile reads them, must
// give an index whose links hold together; stepping through it reads every node, and edits keep
// it equal to what a fresh parse of the edited text builds. The first byte steers: bit 0 makes
// names compare without case, the rest picks the edits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/xml_index_doc.h"
#include "tests/foundation/xml_index_check.h"
#include "tests/foundation/xml_index_random.h"

namespace {

void Fail(const std::string& what, const CXmlIndexDoc& doc) {
  std::fprintf(stderr, "%s\n  text: %s\n", what.c_str(), Printable(doc.GetText()).c_str());
  std::abort();
}

// Every node under the current parent, and each element's own nodes below it.
void ReadAll(CXmlIndexDoc& doc, int depth) {
  for (int type, guard = 0; (type = doc.NextNode()) != 0 && guard < 4096; ++guard) {
    doc.GetNodeName();
    doc.GetData(doc.GetCurrentPos());
    if (type != NODE_ELEMENT) continue;
    const int pos = doc.GetCurrentPos();
    doc.GetAttributeName(0);
    doc.GetAttribute(u"a");
    doc.GetElementContent(pos);
    doc.GetElementPath(pos);
    if (depth < 8 && doc.EnterElement()) {
      ReadAll(doc, depth + 1);
      doc.LeaveElement();  // back on the element, to go on after it
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const uint8_t control = data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const int count = int(size - 1);
  std::u16string text(size_t(CXmlIndexDoc::Utf8ToUtf16(nullptr, 0, bytes, count)), u'\0');
  CXmlIndexDoc::Utf8ToUtf16(text.data(), int(text.size()), bytes, count);

  CXmlIndexDoc doc;
  doc.SetDocFlags((control & 1) ? DOC_IGNORE_CASE : 0);
  doc.SetText(text);
  const IndexWalk walk = WalkIndex(doc);
  if (!walk.problem.empty()) Fail("index: " + walk.problem, doc);
  CXmlIndexDoc::GetDeclaredEncoding(doc.GetText());
  ReadAll(doc, 0);

  RandomMarkup r(control >> 1);
  for (int step = 0; step < 12; ++step) {
    const std::string op = ApplyRandomEdit(r, doc);
    const std::string problem = CompareWithFreshParse(doc) + CheckNavigation(doc);
    if (!problem.empty()) Fail(op + ": " + problem, doc);
  }
  return 0;
}
