// A datagram on the discovery port as a device reply, then its fields in a page script.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text/codepage.h"
#include "shell/device_discovery.h"
#include "shell/page_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxDiscoveryReply) return 0;
  DiscoveryReply reply;
  if (ParseDiscoveryReply(std::string(reinterpret_cast<const char*>(data), size), &reply) != ReplyParse::Reply)
    return 0;
  const std::string list = reply.key + ":127.0.0.2:" + reply.tag + ":" + reply.extra;
  CDuiString script = PageCall(u"ZV_DeviceFind", CDuiString(codepage::Cp936ToUtf16(list)));
  // Only the two quotes of the call itself may stand unescaped.
  int quotes = 0;
  const std::u16string& s = script.str();
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == u'\'' && (i == 0 || s[i - 1] != u'\\')) ++quotes;
  if (quotes != 2) __builtin_trap();
  return 0;
}
