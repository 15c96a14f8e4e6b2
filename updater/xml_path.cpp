/*
 * Implements SelectElement by splitting the path at "/" outside quotes into parsed steps, then
 * walking the TinyXML tree depth-first with backtracking, so a step whose first matching child
 * leads nowhere moves on to the next match. ElementPath works the other way: it climbs the parents
 * and counts earlier same-named siblings to build a positional path that SelectElement resolves
 * back to the element.
 */
#include "updater/xml_path.h"

#include <vector>

namespace {

constexpr size_t kMaxSteps = 256;  // deeper paths are not ours

struct Step {
  std::string name;  // element name, "*", "." or ".."
  long position = 0;  // [n], 0 when absent
  std::string attribute, value;  // [@attribute='value'] when attribute is not empty
};

bool ParseStep(const std::string& text, Step* step) {
  size_t open = text.find('[');
  step->name = text.substr(0, open);
  if (step->name.empty()) return false;
  if (open == std::string::npos) return true;
  // A predicate needs a closing ']' and is not allowed on "." or ".."; "info[2]" gives the name
  // info and the inner text "2".
  if (text.back() != ']' || step->name == "." || step->name == "..") return false;
  std::string inner = text.substr(open + 1, text.size() - open - 2);
  if (inner.empty()) return false;
  if (inner[0] == '@') {
    size_t eq = inner.find('=');
    // eq < 2 refuses an empty attribute name, as in "[@='x']"; the size test leaves room for both
    // quotes.
    if (eq == std::string::npos || eq < 2 || inner.size() < eq + 3) return false;
    char quote = inner[eq + 1];
    if ((quote != '\'' && quote != '"') || inner.back() != quote) return false;
    step->attribute = inner.substr(1, eq - 1);
    step->value = inner.substr(eq + 2, inner.size() - eq - 3);
    // A value holding its own quote character, as in [@a='b'c'], is refused.
    return step->value.find(quote) == std::string::npos;
  }
  long n = 0;
  for (char c : inner) {
    // Digits stop once the number passes 1000000, before long can overflow; [0] is refused because
    // positions count from 1.
    if (c < '0' || c > '9' || n > 1000000) return false;
    n = n * 10 + (c - '0');
  }
  step->position = n;
  return n > 0;
}

bool Matches(const TiXmlElement* e, const Step& s) {
  if (s.name != "*" && e->ValueStr() != s.name) return false;
  if (s.attribute.empty()) return true;
  const std::string* v = e->Attribute(s.attribute);
  return v && *v == s.value;
}

// Steps from `i` on, tried in document order: the first element that the rest selects.
TiXmlElement* Walk(TiXmlNode* node, const std::vector<Step>& steps, size_t i) {
  if (i == steps.size()) return node ? node->ToElement() : nullptr;
  const Step& s = steps[i];
  if (s.name == ".") return Walk(node, steps, i + 1);
  // ".." at a node without a parent selects nothing.
  if (s.name == "..") return node->Parent() ? Walk(node->Parent(), steps, i + 1) : nullptr;
  long seen = 0;
  for (TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (!Matches(child, s)) continue;
    // With a position, only the n-th matching child is tried, and the break ends the search when
    // it leads nowhere, so "info[2]/x" never falls back to a third info.
    if (s.position && ++seen != s.position) continue;
    if (TiXmlElement* found = Walk(child, steps, i + 1)) return found;
    if (s.position) break;
  }
  return nullptr;
}

}  // namespace

TiXmlElement* SelectElement(TiXmlNode* context, const std::string& path) {
  if (!context || path.empty()) return nullptr;
  TiXmlNode* start = context;
  size_t at = 0;
  if (path[0] == '/') {
    start = context->GetDocument();
    at = 1;
    if (!start) return nullptr;
  }
  // Steps split at "/" outside quotes: an attribute's value may hold one.
  std::vector<Step> steps;
  std::string text;
  char quote = 0;
  for (size_t i = at; i <= path.size(); ++i) {
    // A '/' after the last character flushes the final step; an empty step, as in "a//b" or a
    // trailing "/", fails ParseStep and the whole path with it.
    char c = i < path.size() ? path[i] : '/';
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '/') {
      Step step;
      if (!ParseStep(text, &step) || steps.size() >= kMaxSteps) return nullptr;
      steps.push_back(step);
      text.clear();
      continue;
    }
    text += c;
  }
  if (quote) return nullptr;
  return Walk(start, steps, 0);
}

std::string ElementPath(const TiXmlElement* element) {
  std::string path;
  for (const TiXmlNode* node = element; node && node->ToElement(); node = node->Parent()) {
    long position = 1;
    for (const TiXmlNode* prev = node->PreviousSibling(); prev; prev = prev->PreviousSibling())
      if (prev->ToElement() && prev->ValueStr() == node->ValueStr()) ++position;
    path = "/" + node->ValueStr() + "[" + std::to_string(position) + "]" + path;
  }
  return path;
}
