/*
 * Unit tests that pin how CDevInfo reads a device record from JSON text, together with helpers
 * from the shell and platform layers. The tests cover percent decoding, backslash removal,
 * role-word counting, killing a process tree and the program's exported symbols. Each record test
 * builds a JSON string, parses it through Parse and checks the members. The process tests spawn
 * real child processes and read their output through a pipe.
 */
#include "shell/dev_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <set>
#include <sstream>

#include "foundation/json_map.h"
#include "platform/proc/process.h"
#include "platform/text/codepage.h"
#include "platform/sys/tick.h"
#include "shell/player_launch.h"
#include "shell/startup.h"

namespace {

// Wraps a UTF-16 literal in a CDuiString so that each case can build a record in one expression.
CDevInfo Parse(const char16_t* json) { return CDevInfo(CDuiString(json)); }

TEST(DevInfo, KeepsMembersAsTextsAndTwoAsNumbers) {
  CDevInfo a = Parse(u"{\"ch_port\":9001,\"orient\":\"2\",\"id\":\"d1\",\"port\":7000}");
  EXPECT_EQ(a.m_nChPort, 9001);
  EXPECT_EQ(a.m_nOrient, 2);
  EXPECT_EQ(a.m_strId.str(), u"d1");
  // Members other than id, name and the two numbers keep their JSON text: a number reads with a
  // trailing newline, and an absent state reads as "null" plus a newline.
  EXPECT_EQ(a.m_strPort.str(), u"7000\n");  // a number member reads as its JSON text
  EXPECT_EQ(a.m_strState.str(), u"null\n");
  EXPECT_EQ(a.m_strList.str(), u"");
  // ch_port becomes a number whether it arrives as a number or as a string, and it reads as 0 when
  // absent.
  EXPECT_EQ(Parse(u"{\"ch_port\":\"9001\"}").m_nChPort, 9001);
  EXPECT_EQ(Parse(u"{\"id\":\"x\"}").m_nChPort, 0);
  EXPECT_EQ(Parse(u"{\"list\":null}").m_strList.str(), u"");
  EXPECT_EQ(Parse(u"{\"list\":\"127.0.0.1:1\"}").m_strList.str(), u"127.0.0.1:1");
}

TEST(DevInfo, NameArrivesPercentEncodedUtf8) {
  EXPECT_EQ(Parse(u"{\"name\":\"%E4%B8%AD\"}").m_strName.str(), u"中");
  // A malformed escape such as "%zz" or a truncated "%4" is kept as written instead of failing the
  // name.
  EXPECT_EQ(Parse(u"{\"name\":\"a%zz%4\"}").m_strName.str(), u"a%zz%4");
  EXPECT_EQ(PercentDecode("%41%4a+"), "AJ+");
}

TEST(DevInfo, LabelObjectGivesTheIndex) {
  // labelObj may be a string that holds JSON, and idx is read from inside it. An empty object or
  // unparsable text leaves the index empty.
  EXPECT_EQ(Parse(u"{\"labelObj\":\"{\\\"idx\\\":\\\"7\\\"}\"}").m_strIdx.str(), u"7");
  EXPECT_EQ(Parse(u"{\"labelObj\":\"{}\"}").m_strIdx.str(), u"");
  EXPECT_EQ(Parse(u"{\"labelObj\":\"not json\"}").m_strIdx.str(), u"");
}

TEST(DevInfo, AnythingButAnObjectGivesAnEmptyRecord) {
  for (const char16_t* bad : {u"[1,2]", u"\"s\"", u"{}", u"{bad", u""}) {
    CDevInfo d = Parse(bad);
    EXPECT_TRUE(d.m_strId.IsEmpty());
    EXPECT_TRUE(d.m_strAddr.IsEmpty());
  }
  // The ten leading digits are unchanged. After them, the doubled backslash collapses to one and
  // the lone backslash before b is dropped.
  std::string s = "0123456789\\\\a\\b";
  RemoveBackslashesFrom9(s);
  EXPECT_EQ(s, "0123456789\\ab");  // of two in a row, one remains
}

// In code page 936 the second byte of these characters is "\\"; a record naming one still reads.
TEST(DevInfo, CharactersWhoseSecondCodePage936ByteIsABackslashAreKept) {
  std::u16string found;
  // Pairs every lead byte from 0x81 to 0xFE with a backslash trail byte, and keeps only pairs that
  // decode to a single CJK unified ideograph.
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    std::u16string c = codepage::Cp936ToUtf16(std::string{static_cast<char>(lead), '\\'});
    if (c.size() == 1 && c[0] >= 0x4E00 && c[0] <= 0x9FFF) found += c;
  }
  ASSERT_EQ(found.size(), 116u);
  for (char16_t c : std::u16string(u"淺禱籠")) EXPECT_NE(found.find(c), std::u16string::npos);
  for (char16_t c : found) {
    std::u16string ch(1, c);
    std::u16string encodedName;
    // Percent-encodes each UTF-8 byte in uppercase hex, the form in which a name arrives.
    for (unsigned char b : codepage::Utf16ToUtf8(ch)) {
      const char* hex = "0123456789ABCDEF";
      encodedName += {u'%', static_cast<char16_t>(hex[b >> 4]), static_cast<char16_t>(hex[b & 15])};
    }
    // The character appears in every string member, and labelObj is given here as a real object
    // rather than as a string.
    CDevInfo d = Parse((u"{\"id\":\"dev" + ch + u"\",\"addr\":\"rtsp://127.0.0.1:554/" + ch + u"\",\"term_name\":\"" +
                        ch + u"\",\"name\":\"" + encodedName + u"\",\"token\":\"u#p\",\"labelObj\":{\"idx\":\"" + ch +
                        u"\"}}")
                           .c_str());
    EXPECT_EQ(d.m_strId.str(), u"dev" + ch);
    EXPECT_EQ(d.m_strAddr.str(), u"rtsp://127.0.0.1:554/" + ch);
    EXPECT_EQ(d.m_strTermName.str(), ch);
    EXPECT_EQ(d.m_strName.str(), ch);
    EXPECT_EQ(d.m_strIdx.str(), ch);
  }
}

// Nested(3) gives "[[[]]]", which is three levels of arrays.
std::u16string Nested(int depth) { return std::u16string(depth, u'[') + std::u16string(depth, u']'); }

TEST(DevInfo, DeepOrHugeRecordsAreRefusedWhole) {
  // 45 arrays nested 999 deep in "name" (90 KB), and 700 nested as deep as allowed (89 KB), whose
  // styled texts would hold 120 million and 9 million characters.
  std::u16string hostile = u"{\"id\":\"d1\",\"addr\":\"rtsp://127.0.0.1:554/x\",\"name\":[";
  for (int i = 0; i < 45; ++i) hostile += (i ? u"," : u"") + Nested(999);
  std::u16string wide = u"{\"id\":\"d1\",\"addr\":\"rtsp://127.0.0.1:554/x\",\"state\":[";
  // Together with the enclosing object and array, each element reaches exactly kMaxJsonDepth. This
  // input is refused for its total size, not for its depth.
  for (int i = 0; i < 700; ++i) wide += (i ? u"," : u"") + Nested(kMaxJsonDepth - 2);
  for (const std::u16string& json : {hostile + u"]}", wide + u"]}"}) {
    auto start = std::chrono::steady_clock::now();
    CDevInfo d = Parse(json.c_str());
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The time is printed only for inspection, and no bound on it is asserted.
    std::cout << json.size() << " characters refused in " << ms << " ms\n";
    EXPECT_TRUE(d.m_strId.IsEmpty());
    EXPECT_TRUE(d.m_strName.IsEmpty());
    EXPECT_TRUE(d.m_strState.IsEmpty());
  }
  // As deep as allowed and small: read as usual.
  CDevInfo d = Parse((u"{\"id\":\"d1\",\"state\":" + Nested(kMaxJsonDepth - 1) + u"}").c_str());
  EXPECT_EQ(d.m_strId.str(), u"d1");
  EXPECT_EQ(d.m_strState.str().back(), u'\n');
}

TEST(DevInfo, RefusesRecordsThatCannotMakeASession) {
  // The bad records are: a token without '#', an empty part before '#', two '#', a missing id, and
  // a missing addr.
  const char16_t* bad[] = {
      u"{\"id\":\"d\",\"addr\":\"rtsp://127.0.0.1:554/x\",\"token\":\"userpass\"}",
      u"{\"id\":\"d\",\"addr\":\"rtsp://127.0.0.1:554/x\",\"token\":\"#pass\"}",
      u"{\"id\":\"d\",\"addr\":\"rtsp://127.0.0.1:554/x\",\"token\":\"a#b#c\"}",
      u"{\"addr\":\"rtsp://127.0.0.1:554/x\",\"token\":\"a#b\"}",
      u"{\"id\":\"d\",\"token\":\"a#b\"}",
  };
  for (const char16_t* json : bad) EXPECT_FALSE(Parse(json).LaunchPlayerProcess()) << std::string(json, json + 20);
  // A 128-character name alone is enough to refuse the launch.
  std::u16string longName = u"{\"id\":\"d\",\"addr\":\"rtsp://127.0.0.1:554/x\",\"token\":\"a#b\",\"name\":\"" +
                            std::u16string(128, u'n') + u"\"}";
  EXPECT_FALSE(Parse(longName.c_str()).LaunchPlayerProcess());
}

TEST(RoleWords, TheMarkerAloneCountsAsNoArgument) {
  const char* a1[] = {"Zorvane"};
  const char* a2[] = {"Zorvane", "42quorn"};
  const char* a3[] = {"Zorvane", "42QUORN"};
  const char* a4[] = {"123", "456"};
  const char* a5[] = {"Zorvane", "42quorn", "x"};
  EXPECT_EQ(CountRoleWords(1, a1), 1);
  EXPECT_EQ(CountRoleWords(2, a2), 1);
  // The marker is compared case-sensitively, so the uppercase form counts as an argument.
  EXPECT_EQ(CountRoleWords(2, a3), 2);
  EXPECT_EQ(CountRoleWords(2, a4), 2);
  EXPECT_EQ(CountRoleWords(3, a5), 3);
}

TEST(ProcessTree, KillsDescendantsAndRefusesSpecialIds) {
  // Process ids 0 and 1 and the test's own id are refused outright.
  EXPECT_FALSE(KillProcessTree(0));
  EXPECT_FALSE(KillProcessTree(1));
  EXPECT_FALSE(KillProcessTree(GetCurrentProcessId()));
  SpawnOptions opt;
  // The shell starts two background sleeps and then waits, so that it has exactly two children to
  // kill.
  opt.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30 & wait"};
  ProcessPtr sh = Spawn(opt);
  ASSERT_TRUE(sh);
  std::vector<pid_t> kids;
  // Polls every 10 ms, for up to 10 s, until both children show up.
  for (uint64_t end = MonotonicMs() + 10000; kids.size() < 2 && MonotonicMs() < end; Sleep(10))
    kids = ListChildProcesses(sh->Pid());
  ASSERT_EQ(kids.size(), 2u);
  std::vector<ProcessPtr> watched;
  // Handles are opened before the kill so that each child's end can still be waited on afterwards.
  for (pid_t k : kids) watched.push_back(Process::Open(k));
  EXPECT_TRUE(KillProcessTree(sh->Pid()));
  EXPECT_EQ(sh->Wait(10000), WaitResult::Signaled);
  for (auto& w : watched) EXPECT_EQ(w->Wait(10000), WaitResult::Signaled);
}

}  // namespace

namespace {

// The program offers the streaming core's C interface by name, and nothing else of the core.
TEST(ProgramExports, TheStreamingCoreInterfaceIsExportedByName) {
  int r, w;
  ASSERT_TRUE(CreatePipe(&r, &w));
  SpawnOptions opt;
  // Lists the defined dynamic symbols of the built program, with nm's stdout sent to the pipe's
  // write end.
  opt.argv = {"/usr/bin/nm", "-D", "--defined-only", std::string(ZV_BIN_DIR) + "/Zorvane"};
  opt.fds = {{1, w}};
  opt.nullStdin = true;
  ProcessPtr nm = Spawn(opt);
  ASSERT_TRUE(nm);
  // The parent's copy of the write end must be closed, or ReadPipe would never see end of file
  // after nm exits.
  ClosePipe(w);
  std::string out;
  char buf[4096];
  long n;
  while ((n = ReadPipe(r, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ClosePipe(r);
  ASSERT_EQ(nm->Wait(20000), WaitResult::Signaled);
  std::set<std::string> found;
  std::istringstream lines(out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) {
    // No expected name starts with core_ or rtsp_, so any exported symbol with those prefixes
    // fails the comparison.
    if (name.rfind("zv_", 0) == 0 || name.rfind("packet_queue_", 0) == 0 || name.rfind("core_", 0) == 0 ||
        name.rfind("rtsp_", 0) == 0)
      found.insert(name);
  }
  const std::set<std::string> expected = {
      "zv_init", "zv_deinit", "zv_setoption", "zv_setoptInt", "zv_getoption", "zv_getoption_int", "zv_start",
      "zv_stop", "zv_sendEvent", "zv_tick", "zv_setClarity", "zv_reconnect", "zv_shutdown", "packet_queue_init",
      "packet_queue_put", "packet_queue_get", "packet_queue_get_by_self", "packet_queue_get_by_pts",
      "packet_queue_deinit"};
  EXPECT_EQ(found, expected);
}

}  // namespace
