/*
 * Turns WMI class queries into narrow text. Exec runs "SELECT * FROM class" through the services
 * object given to SetServices, keeps the returned instances in enumerator_ and hands out pointers
 * to them. QueryValue, QueryValues and QueryProperties then convert the chosen properties with
 * VariantToText. Connect only reports failure, so queries succeed only after SetServices, and
 * Release drops the services again.
 */
#include "foundation/wmi_query.h"

#include <cstdio>

#include "foundation/text_convert.h"

namespace {

constexpr uint32_t kQueryFlags = 0x30;  // return immediately | forward only
constexpr int32_t kLastByteIndex = 519;  // byte arrays are read up to this index
constexpr size_t kMaxObjectsPerFetch = 10;

std::string Number(int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

}  // namespace

// Every kind assigns output except the byte array, which appends its hex digits to whatever output
// already holds.
void VariantToText(const Variant& value, std::string& output) {
  switch (value.vt) {
    case VT_I4:
      output = Number(value.lVal);
      return;
    case VT_UI4:
      output = Number(static_cast<int>(value.ulVal));
      return;
    case VT_UI1:
      output = Number(value.bVal);
      return;
    case VT_BSTR:
      output = WStringToAnsi(value.bstrVal.str());
      return;
    case VT_BOOL:
      output = value.boolVal == VARIANT_TRUE ? "yes" : "no";
      return;
    case VT_ARRAY | VT_UI1: {
      // Element indexes run from lowerBound to lowerBound + size - 1, clipped at kLastByteIndex.
      // With lowerBound 0 and 600 bytes, indexes 0..519 give 520 bytes, which is 1040 hex digits.
      // An empty array, or a lowerBound above 519, appends nothing.
      int64_t upper = int64_t(value.lowerBound) + int64_t(value.bytes.size()) - 1;
      if (upper > kLastByteIndex) upper = kLastByteIndex;
      for (int64_t i = value.lowerBound; i <= upper; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", value.bytes[static_cast<size_t>(i - value.lowerBound)]);
        output += hex;
      }
      return;
    }
    case VT_ARRAY | VT_BSTR:
      // Only the first string of a string array is used.
      output = value.strings.empty() ? std::string() : WStringToAnsi(value.strings.front().str());
      return;
    default:
      return;
  }
}

HRESULT WmiQuery::Connect() {
  // No WBEM locator exists here, so the connection ends at its creation.
  locator_ = false;
  return REGDB_E_CLASSNOTREG;
}

void WmiQuery::Release() {
  services_.reset();
  locator_ = false;
  enumerator_.clear();
  next_ = 0;
}

bool WmiQuery::Exec(const CDuiString& className, size_t max,
                    std::vector<const WmiObject*>* objects) {
  CDuiString query = CDuiString(u"SELECT * FROM ") + className;
  // Without services nothing is cleared, so the previous enumerator and the caller's objects stay
  // as they were.
  if (!services_) return false;
  enumerator_.clear();
  next_ = 0;
  // A failed query leaves the caller's objects untouched. The pointers handed out point into
  // enumerator_ and stay valid only until the next Exec or Release clears it.
  if (!services_->ExecQuery(u"WQL", query, kQueryFlags, &enumerator_)) return false;
  objects->clear();
  while (next_ < enumerator_.size() && objects->size() < max) objects->push_back(&enumerator_[next_++]);
  if (objects->empty()) return false;
  // object_ keeps a copy of the last instance handed out.
  object_ = *objects->back();
  return true;
}

bool WmiQuery::QueryValue(const CDuiString& className, const CDuiString& propertyName,
                          std::string& output) {
  std::vector<const WmiObject*> objects;
  if (!Exec(className, 1, &objects)) return false;
  auto it = objects.front()->find(propertyName.str());
  if (it == objects.front()->end()) return false;
  VariantToText(it->second, output);
  return true;
}

bool WmiQuery::QueryValues(const CDuiString& className, const CDuiString& propertyName, int* count,
                           std::vector<std::string>* list) {
  std::vector<const WmiObject*> objects;
  if (!count || !list || !Exec(className, kMaxObjectsPerFetch, &objects)) return false;
  *count = static_cast<int>(objects.size());
  for (const WmiObject* object : objects) {
    std::string text;
    auto it = object->find(propertyName.str());
    // An instance without the property still gets an empty entry, so list gains exactly one entry
    // per counted instance.
    if (it != object->end()) VariantToText(it->second, text);
    list->push_back(text);
  }
  return true;
}

bool WmiQuery::QueryProperties(const CDuiString& className,
                               const std::vector<CDuiString>& propertyNames, std::string& output) {
  std::vector<const WmiObject*> objects;
  if (!Exec(className, 1, &objects)) return false;
  bool any = false;
  for (const CDuiString& name : propertyNames) {
    auto it = objects.front()->find(name.str());
    if (it == objects.front()->end()) continue;
    std::string text;
    VariantToText(it->second, text);
    output += DuiStringToString(name) + ":" + text + ";";
    any = true;
  }
  // The "-" is appended even when no property was read, so output grows on a false result too.
  output += "-";
  return any;
}

WmiQuery* GetWmiQuery() {
  // Created on the first call; initialization of a function-local static is thread-safe in C++11.
  static WmiQuery* instance = new WmiQuery();
  return instance;
}
