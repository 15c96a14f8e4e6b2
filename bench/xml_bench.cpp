// Markup benchmark: a 10 MB document parsed into CXmlIndexDoc's element index and, as the
// reference, into TinyXML's node tree, in the same run from the same text. Printed per parser:
// the parse time and the memory the parsed document holds (and the peak while parsing), as the
// minimum, median and maximum over several runs that alternate which parser goes first; then
// the ratios index / TinyXML. It measures, it never fails on a timing.
//
// Memory is counted by this program's own operator new and delete, which both parsers use.
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/xml_index_doc.h"

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

struct Figures {
  std::vector<double> ms, held, peak;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const char* name, const Figures& f) {
  auto line = [](const char* what, const std::vector<double>& v, const char* unit) {
    std::printf("    %-22s min %9.2f  median %9.2f  max %9.2f %s\n", what, *std::min_element(v.begin(), v.end()),
                Median(v), *std::max_element(v.begin(), v.end()), unit);
  };
  std::printf("  %s\n", name);
  line("parse time", f.ms, "ms");
  line("memory held", f.held, "MiB");
  line("peak while parsing", f.peak, "MiB");
}

// Items of a catalogue: attributes with references, text, an empty child, a comment, CDATA
// and some CJK text, about 10 MB of UTF-8 in all.
std::string MakeDocument(size_t bytes) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<catalogue>\r\n";
  char item[512];
  for (int i = 0; doc.size() < bytes; ++i) {
    std::snprintf(item, sizeof item,
                  "  <item id=\"%d\" name=\"item %d\" kind='a &amp; b'>text %d with a few words "
                  "\xE4\xB8\xAD\xE6\x96\x87<sub x=\"%d\"/><!-- note --><![CDATA[<raw %d>]]></item>\r\n",
                  i, i, i, i % 7, i);
    doc += item;
  }
  doc += "</catalogue>\r\n";
  return doc;
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  std::memcpy(p, &n, sizeof n);
  const long long live = g_live += (long long)n;
  long long peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
void* operator new[](size_t n) { return operator new(n); }
// Not inlined: the compiler would otherwise pair each delete with the new it sees and take the
// counting header for a mismatched allocation.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  size_t n;
  std::memcpy(&n, base, sizeof n);
  g_live -= (long long)n;
  std::free(base);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

int main(int argc, char** argv) {
  size_t megabytes = 10;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--mb")) megabytes = size_t(std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string utf8 = MakeDocument(megabytes * 1024 * 1024);
  std::u16string utf16(size_t(CXmlIndexDoc::Utf8ToUtf16(nullptr, 0, utf8.data(), int(utf8.size()))), u'\0');
  CXmlIndexDoc::Utf8ToUtf16(utf16.data(), int(utf16.size()), utf8.data(), int(utf8.size()));
  std::printf("markup benchmark: %.1f MiB of UTF-8 (%zu UTF-16 units), %d runs\n", utf8.size() / kMiB, utf16.size(),
              runs);

  Figures index, decodeAndIndex, tiny;
  size_t elements = 0, tinyElements = 0;
  bool ok = true;
  auto measure = [&](Figures& f, auto&& parse) {
    const long long before = g_live.load();
    g_peak = before;
    const auto t0 = std::chrono::steady_clock::now();
    auto held = parse();
    f.ms.push_back(Since(t0));
    f.held.push_back((g_live.load() - before) / kMiB);
    f.peak.push_back((g_peak.load() - before) / kMiB);
    return held;
  };
  auto runIndex = [&]() {
    auto doc = measure(index, [&] {
      auto d = std::make_unique<CXmlIndexDoc>();
      ok &= d->SetText(utf16);
      return d;
    });
    elements = size_t(doc->GetRecordCount() - 1);
  };
  auto runDecodeAndIndex = [&]() {
    // The whole road from UTF-8 bytes, as LoadFile takes it and as TinyXML starts.
    auto doc = measure(decodeAndIndex, [&] {
      std::u16string text(size_t(CXmlIndexDoc::Utf8ToUtf16(nullptr, 0, utf8.data(), int(utf8.size()))), u'\0');
      CXmlIndexDoc::Utf8ToUtf16(text.data(), int(text.size()), utf8.data(), int(utf8.size()));
      auto d = std::make_unique<CXmlIndexDoc>();
      ok &= d->SetText(text);
      return d;
    });
  };
  auto runTiny = [&]() {
    auto doc = measure(tiny, [&] {
      auto d = std::make_unique<TiXmlDocument>();
      d->Parse(utf8.c_str(), nullptr, TIXML_ENCODING_UTF8);
      ok &= !d->Error();
      return d;
    });
    tinyElements = 0;
    for (const TiXmlNode* n = doc->RootElement(); n; n = n->NextSibling()) {
      std::vector<const TiXmlNode*> todo{n};
      while (!todo.empty()) {
        const TiXmlNode* x = todo.back();
        todo.pop_back();
        if (x->ToElement()) ++tinyElements;
        for (const TiXmlNode* c = x->FirstChild(); c; c = c->NextSibling()) todo.push_back(c);
      }
    }
  };
  for (int r = 0; r < runs; ++r) {
    if (r % 2 == 0) {
      runIndex();
      runDecodeAndIndex();
      runTiny();
    } else {
      runTiny();
      runDecodeAndIndex();
      runIndex();
    }
  }
  std::printf("  elements: index %zu, TinyXML %zu%s\n", elements, tinyElements, ok ? "" : "  (a parse failed)");
  Print("CXmlIndexDoc::SetText (UTF-16 text)", index);
  Print("UTF-8 decode + SetText", decodeAndIndex);
  Print("TiXmlDocument::Parse (UTF-8 text)", tiny);
  std::printf("  ratios index / TinyXML (medians)\n");
  std::printf("    parse time             %.2f (with the UTF-8 decode %.2f)\n", Median(index.ms) / Median(tiny.ms),
              Median(decodeAndIndex.ms) / Median(tiny.ms));
  std::printf("    memory held            %.2f (text included; records alone %.1f MiB)\n",
              Median(index.held) / Median(tiny.held), elements * sizeof(ElementRecord) / kMiB);
  std::printf("    peak while parsing     %.2f\n", Median(index.peak) / Median(tiny.peak));
  return 0;
}
