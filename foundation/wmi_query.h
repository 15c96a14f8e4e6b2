// Property values of WMI classes ("SELECT * FROM " + class) as narrow text, over a small variant
// type of our own. This system has no WMI: Connect fails and an unconnected query yields nothing.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/dui_string.h"

typedef int32_t HRESULT;
constexpr HRESULT S_OK = 0;
// "Class not registered": the WBEM locator does not exist on this system.
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

// Variant kinds, with the values of the COM variant types.
constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_I4 = 3;
constexpr uint16_t VT_BSTR = 8;
constexpr uint16_t VT_BOOL = 11;
constexpr uint16_t VT_UI1 = 17;
constexpr uint16_t VT_UI4 = 19;
constexpr uint16_t VT_ARRAY = 0x2000;

constexpr int16_t VARIANT_TRUE = -1;
constexpr int16_t VARIANT_FALSE = 0;

// One value: `vt` says which member holds it. Arrays keep their lower bound; element i of the
// array is at position i - lowerBound.
struct Variant {
  uint16_t vt = VT_EMPTY;
  int32_t lVal = 0;         // VT_I4
  uint32_t ulVal = 0;       // VT_UI4
  uint8_t bVal = 0;         // VT_UI1
  int16_t boolVal = 0;      // VT_BOOL
  CDuiString bstrVal;       // VT_BSTR
  int32_t lowerBound = 0;   // VT_ARRAY
  std::vector<uint8_t> bytes;         // VT_ARRAY | VT_UI1
  std::vector<CDuiString> strings;    // VT_ARRAY | VT_BSTR
};

// One instance of a class: property name -> value.
using WmiObject = std::map<std::u16string, Variant>;

// A connected namespace: runs a WQL query and hands back the instances it found.
class WmiServices {
 public:
  virtual ~WmiServices() = default;
  // false when the query fails.
  virtual bool ExecQuery(const CDuiString& language, const CDuiString& query, uint32_t flags,
                         std::vector<WmiObject>* objects) = 0;
};

// Writes the value's text into `output` as the table of kinds says; other kinds leave it as it is.
void VariantToText(const Variant& value, std::string& output);

class WmiQuery {
 public:
  WmiQuery() = default;
  virtual ~WmiQuery() = default;
  WmiQuery(const WmiQuery&) = delete;
  WmiQuery& operator=(const WmiQuery&) = delete;

  // Connects to "ROOT\CIMV2"; the failing step's code otherwise (here: the locator class is
  // not registered).
  HRESULT Connect();
  // Releases the services, the locator and the enumerator.
  void Release();

  bool QueryValue(const CDuiString& className, const CDuiString& propertyName, std::string& output);
  // Up to 10 instances in one fetch: their number in *count, each one's text appended to *list.
  bool QueryValues(const CDuiString& className, const CDuiString& propertyName, int* count,
                   std::vector<std::string>* list);
  // "name:text;" for each property of the first instance that can be read, then "-"; true when
  // at least one was read.
  bool QueryProperties(const CDuiString& className, const std::vector<CDuiString>& propertyNames,
                       std::string& output);

  // Sets the namespace queries run against (the role Connect plays where WMI exists).
  void SetServices(std::unique_ptr<WmiServices> services) { services_ = std::move(services); }

 private:
  // Runs the query; the enumerator replaces the kept one. Takes up to `max` instances.
  bool Exec(const CDuiString& className, size_t max, std::vector<const WmiObject*>* objects);

  std::vector<WmiObject> enumerator_;  // the instances of the last query
  size_t next_ = 0;                    // the enumerator's position
  WmiObject object_;                   // the last instance a query returned
  std::unique_ptr<WmiServices> services_;
  bool locator_ = false;
};

// The process-wide instance, created unconnected on first use and never destroyed.
WmiQuery* GetWmiQuery();
