// Variant texts of every kind, the unconnected process-wide instance, and the query steps over
// an in-memory namespace.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/wmi_query.h"

namespace {

// Builds a Variant of the given kind, otherwise as default-constructed, so each case sets only the
// field that kind reads.
Variant Make(uint16_t vt) {
  Variant v;
  v.vt = vt;
  return v;
}

// Each case starts from a preset output, so the table shows both what a kind writes and which
// kinds leave the output as it was (expected equals before).
TEST(VariantToText, EveryKind) {
  struct Case {
    const char* what;
    Variant value;
    std::string before;
    std::string expected;
  };
  std::vector<Case> cases;
  Variant v = Make(VT_I4);
  v.lVal = -5;
  cases.push_back({"I4 replaces", v, "old", "-5"});
  v = Make(VT_UI4);
  v.ulVal = 4000000000u;
  // 4000000000 is above INT32_MAX, so read as signed it wraps: 4000000000 − 4294967296 =
  // −294967296.
  cases.push_back({"UI4 prints as a signed 32-bit number", v, "old", "-294967296"});
  v.ulVal = 7;
  cases.push_back({"UI4 small", v, "", "7"});
  v = Make(VT_UI1);
  v.bVal = 255;
  cases.push_back({"UI1", v, "old", "255"});
  v = Make(VT_BSTR);
  v.bstrVal = CDuiString(u"\u76d8ABC");
  cases.push_back({"BSTR becomes code page 936", v, "old", "\xC5\xCC" "ABC"});
  v = Make(VT_BOOL);
  v.boolVal = VARIANT_TRUE;
  cases.push_back({"BOOL true", v, "old", "yes"});
  v.boolVal = VARIANT_FALSE;
  cases.push_back({"BOOL false", v, "old", "no"});
  v.boolVal = 1;  // only VARIANT_TRUE is true
  cases.push_back({"BOOL 1", v, "", "no"});
  v = Make(VT_ARRAY | VT_UI1);
  v.bytes = {0x0A, 0xFF, 0x00};
  // Digits are appended after the existing "x", two per byte: 0x0A, 0xFF, 0x00 give 0AFF00.
  cases.push_back({"byte array appends upper-case hex", v, "x", "x0AFF00"});
  v.lowerBound = 510;
  v.bytes.assign(20, 0xAB);
  // With lowerBound 510 the 20 bytes sit at indices 510–529; only 510–519 are printed, so 10 bytes
  // give 20 digits.
  cases.push_back({"byte array stops at index 519", v, "", "ABABABABABABABABABAB"});
  v.lowerBound = 600;
  // Starting at index 600, every element lies past 519, so nothing is appended and "keep"
  // survives.
  cases.push_back({"byte array wholly past index 519", v, "keep", "keep"});
  v = Make(VT_ARRAY | VT_UI1);
  cases.push_back({"empty byte array", v, "keep", "keep"});
  v = Make(VT_ARRAY | VT_BSTR);
  v.strings = {CDuiString(u"first"), CDuiString(u"second")};
  cases.push_back({"string array gives its first element", v, "old", "first"});
  v.strings.clear();
  // Unlike an empty byte array, an empty string array empties the output.
  cases.push_back({"empty string array", v, "old", ""});
  cases.push_back({"EMPTY leaves the output", Make(VT_EMPTY), "keep", "keep"});
  cases.push_back({"bare ARRAY leaves the output", Make(VT_ARRAY), "keep", "keep"});
  // A kind outside the handled set leaves the output as it was.
  cases.push_back({"unknown kind leaves the output", Make(0x4003), "keep", "keep"});

  for (const Case& c : cases) {
    std::string out = c.before;
    VariantToText(c.value, out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// Printing stops at the byte at index 519, so of the 600 bytes given, 520 are printed at two
// digits each: 1040.
TEST(VariantToText, SixHundredBytesGive1040Digits) {
  Variant v = Make(VT_ARRAY | VT_UI1);
  for (int i = 0; i < 600; ++i) v.bytes.push_back(static_cast<uint8_t>(i));
  std::string out;
  VariantToText(v, out);
  ASSERT_EQ(out.size(), 1040u);
  EXPECT_EQ(out.substr(0, 6), "000102");
  EXPECT_EQ(out.substr(1036), "0607");  // index 518 and 519 are 0x206 and 0x207 as bytes
}

// GetWmiQuery returns the same instance on each call. Here it never gets services, so each query
// fails and leaves out empty, and each Connect gives REGDB_E_CLASSNOTREG, a negative HRESULT.
TEST(WmiQuery, ProcessInstanceIsUnconnectedAndCannotConnect) {
  WmiQuery* wmi = GetWmiQuery();
  ASSERT_NE(wmi, nullptr);
  EXPECT_EQ(GetWmiQuery(), wmi);
  std::string out;
  EXPECT_FALSE(wmi->QueryValue(u"Win32_DiskDrive", u"SerialNumber", out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(wmi->Connect(), REGDB_E_CLASSNOTREG);
  EXPECT_LT(wmi->Connect(), 0);
  // Even after the failed Connect calls, a query still fails.
  EXPECT_FALSE(wmi->QueryValue(u"Win32_DiskDrive", u"PNPDeviceID", out));
  int count = -1;
  std::vector<std::string> list;
  // count starts at -1; the test checks only that a failed QueryValues leaves list empty, not
  // whether it touches count.
  EXPECT_FALSE(wmi->QueryValues(u"Win32_DiskDrive", u"SerialNumber", &count, &list));
  EXPECT_FALSE(wmi->QueryProperties(u"Win32_DiskDrive", {CDuiString(u"SerialNumber")}, out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(list.empty());
}

// A namespace with a fixed set of instances per class; records the queries it ran.
class MemoryServices : public WmiServices {
 public:
  // log is borrowed and must outlive the services; fail makes every ExecQuery log the call and
  // then report failure.
  MemoryServices(std::vector<WmiObject> objects, std::vector<std::u16string>* log, bool fail = false)
      : objects_(std::move(objects)), log_(log), fail_(fail) {}
  // Logs language, query text and whether flags are exactly 0x30 before the fail check, so failed
  // queries are logged too. On success, every query gets the whole fixed instance list, whatever
  // its text.
  bool ExecQuery(const CDuiString& language, const CDuiString& query, uint32_t flags,
                 std::vector<WmiObject>* objects) override {
    log_->push_back(language.str() + u"|" + query.str() + u"|" +
                    (flags == 0x30 ? u"0x30" : u"other"));
    if (fail_) return false;
    *objects = objects_;
    return true;
  }

 private:
  std::vector<WmiObject> objects_;
  std::vector<std::u16string>* log_;
  bool fail_;
};

WmiObject Disk(const char16_t* serial, int32_t index) {
  WmiObject o;
  Variant s = Make(VT_BSTR);
  s.bstrVal = CDuiString(serial);
  o[u"SerialNumber"] = s;
  Variant i = Make(VT_I4);
  i.lVal = index;
  o[u"Index"] = i;
  return o;
}

// Only instance 0 has serial S0 and the rest share Sx, so getting S0 shows QueryValue reads the
// first instance.
TEST(WmiQuery, QueriesOverANamespace) {
  std::vector<std::u16string> log;
  std::vector<WmiObject> disks;
  for (int i = 0; i < 12; ++i) disks.push_back(Disk(i == 0 ? u"S0" : u"Sx", i));
  WmiQuery wmi;
  wmi.SetServices(std::make_unique<MemoryServices>(disks, &log));

  std::string out;
  EXPECT_TRUE(wmi.QueryValue(u"Win32_DiskDrive", u"SerialNumber", out));
  EXPECT_EQ(out, "S0");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], u"WQL|SELECT * FROM Win32_DiskDrive|0x30");

  out = "keep";
  // A property the instance lacks makes QueryValue fail without touching out.
  EXPECT_FALSE(wmi.QueryValue(u"Win32_DiskDrive", u"Missing", out));
  EXPECT_EQ(out, "keep");

  int count = 0;
  std::vector<std::string> list{"earlier"};
  // QueryValues appends after entries already in list and reports how many it added: twelve
  // instances give ten strings, Index 0 through 9.
  EXPECT_TRUE(wmi.QueryValues(u"Win32_DiskDrive", u"Index", &count, &list));
  EXPECT_EQ(count, 10);
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(list[0], "earlier");
  EXPECT_EQ(list[1], "0");
  EXPECT_EQ(list[10], "9");

  out.clear();
  // Each property found becomes Name:value followed by ';'. Missing names are skipped, and a "-"
  // closes the output.
  EXPECT_TRUE(wmi.QueryProperties(
      u"Win32_DiskDrive", {CDuiString(u"SerialNumber"), CDuiString(u"Nope"), CDuiString(u"Index")},
      out));
  EXPECT_EQ(out, "SerialNumber:S0;Index:0;-");
  out.clear();
  // When no property is found the call fails, but the closing "-" is still written.
  EXPECT_FALSE(wmi.QueryProperties(u"Win32_DiskDrive", {CDuiString(u"Nope")}, out));
  EXPECT_EQ(out, "-");

  // After Release, queries fail as they do on an instance without services.
  wmi.Release();
  EXPECT_FALSE(wmi.QueryValue(u"Win32_DiskDrive", u"SerialNumber", out));
}

// Both a failing ExecQuery and one that returns no instances make QueryValue fail; the two log
// lines show that each instance did run its query.
TEST(WmiQuery, FailingOrEmptyQueryYieldsNothing) {
  std::vector<std::u16string> log;
  std::string out;
  WmiQuery failing;
  failing.SetServices(std::make_unique<MemoryServices>(std::vector<WmiObject>{Disk(u"S", 0)}, &log, true));
  EXPECT_FALSE(failing.QueryValue(u"Win32_DiskDrive", u"SerialNumber", out));
  WmiQuery empty;
  empty.SetServices(std::make_unique<MemoryServices>(std::vector<WmiObject>{}, &log));
  EXPECT_FALSE(empty.QueryValue(u"Win32_DiskDrive", u"SerialNumber", out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
