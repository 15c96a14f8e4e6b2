/*
 * Checks the controller message builders byte for byte. Each table row builds one message type and
 * compares it with a fixed expected list, covering the bytes up to the header's size and that size
 * against the size recorded for the type. Further tests show that a builder clears the whole
 * buffer and that text is cut to 59 bytes. They also show that ControllerMessageToHost rewrites
 * the multi-byte fields of types 1 to 6 into host order in place, leaving types 7 to 9 and the
 * header unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/controller_message.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Copies only as many bytes as the big-endian length in bytes 0 and 1 gives, so unused capacity is
// never compared.
Bytes ToBytes(const ControllerMessage& m) { return Bytes(m.bytes, m.bytes + ControllerMessageSize(&m)); }

struct BuilderRow {
  const char* name;
  ControllerMessage (*build)();
  Bytes bytes;
};

const int kTouchX[2] = {0x0102, 0x0304};
const int kTouchY[2] = {0x0506, 0x0708};

const BuilderRow kRows[] = {
    {"keyboard",
     [] {
       ControllerMessage m;
       // The header is length 18 and type 1, and pressed goes to byte 4. The 16-bit argument goes
       // to 6 and the 32-bit one to 8, while the last two land swapped: 0x11223344 at 12, ahead of
       // 0x0304 at 16.
       BuildKeyboardMessage(&m, 1, 0x0102, 0x40000052, 0x0304, 0x11223344);
       return m;
     },
     {0x00, 0x12, 0x01, 0x00, 0x01, 0x00, 0x01, 0x02, 0x40, 0x00, 0x00, 0x52, 0x11, 0x22, 0x33, 0x44, 0x03, 0x04}},
    {"mouse button",
     [] {
       ControllerMessage m;
       // Byte 5, which the ex builder fills from its button argument, is fixed at 1 here. 100 and
       // 200 sit at offsets 8 and 10, and 720 and 1280 sit at 16 and 18 as 0x02D0 and 0x0500.
       BuildMouseButtonMessage(&m, 1, 100, 200, 720, 1280);
       return m;
     },
     {0x00, 0x14, 0x02, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0xC8, 0, 0, 0, 0, 0x02, 0xD0, 0x05, 0x00}},
    {"mouse motion",
     [] {
       ControllerMessage m;
       BuildMouseMotionMessage(&m, 0x0A0B, 0x0C0D, 720, 1280);
       return m;
     },
     {0x00, 0x14, 0x03, 0x00, 0, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 0, 0x02, 0xD0, 0x05, 0x00}},
    {"mouse wheel",
     [] {
       ControllerMessage m;
       // A negative amount is stored in two's complement, so -1 becomes FF FF at offset 8.
       BuildMouseWheelMessage(&m, -1, 3);
       return m;
     },
     {0x00, 0x14, 0x04, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"text",
     [] {
       ControllerMessage m;
       BuildTextMessage(&m, "ab", 2);
       return m;
     },
     [] {
       // 66 bytes: 6 of header, room for 59 bytes of text and the zero after them. The 16-bit
       // length 2 sits in bytes 4 and 5.
       Bytes b(66, 0);
       b[1] = 66;
       b[2] = 5;
       b[5] = 2;
       b[6] = 'a';
       b[7] = 'b';
       return b;
     }()},
    {"command",
     [] {
       ControllerMessage m;
       // 257 is 0x00000101, written as a 32-bit field at offset 4, with 6 at offset 8, for 12
       // bytes in all.
       BuildCommandMessage(&m, 257, 6);
       return m;
     },
     {0x00, 0x0C, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x06}},
    {"mouse button ex",
     [] {
       ControllerMessage m;
       BuildMouseButtonExMessage(&m, 0, 9, 1, 2, 3, 4);
       return m;
     },
     {0x00, 0x14, 0x07, 0x00, 0x00, 0x09, 0, 0, 0x00, 0x01, 0x00, 0x02, 0, 0, 0, 0, 0x00, 0x03, 0x00, 0x04}},
    {"touch",
     [] {
       ControllerMessage m;
       // 32 bytes in all. The count 2 appears at offset 4 and again at 26, and the x values start
       // at 6 and the y values at 16, each followed by zeros up to the next field.
       BuildTouchMessage(&m, 2, 720, 1280, kTouchX, kTouchY);
       return m;
     },
     {0x00, 0x20, 0x08, 0x00, 0x00, 0x02, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0,
      0x05, 0x06, 0x07, 0x08, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x02, 0xD0, 0x05, 0x00}},
    {"quad",
     [] {
       ControllerMessage m;
       BuildQuadMessage(&m, 1, 0x01020304, 0xFFFFFFFF, 0);
       return m;
     },
     {0x00, 0x14, 0x09, 0x00, 0, 0, 0, 1, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
};

TEST(CoreControllerMessage, BuildersGiveTheExactBigEndianBytes) {
  for (const BuilderRow& row : kRows) {
    ControllerMessage m = row.build();
    EXPECT_EQ(ToBytes(m), row.bytes) << row.name;
    EXPECT_EQ(ControllerMessageSize(&m), ControllerMessageTypeSize(ControllerMessageType(&m))) << row.name;
  }
}

TEST(CoreControllerMessage, BuildersZeroWhatWasThereBefore) {
  ControllerMessage m;
  // Filling with 0xAA first makes any byte the builder leaves alone show up as nonzero.
  memset(&m, 0xAA, sizeof m);
  BuildCommandMessage(&m, 258, 2);
  // Every byte past the 12 the command uses, up to the full capacity, must be cleared.
  for (int i = 12; i < kControllerMessageCapacity; ++i) ASSERT_EQ(m.bytes[i], 0) << i;
}

TEST(CoreControllerMessage, TextIsCutTo59Bytes) {
  std::string text(100, 'x');
  ControllerMessage m;
  BuildTextMessage(&m, text.data(), 100);
  EXPECT_EQ(m.bytes[4], 0);
  EXPECT_EQ(m.bytes[5], 59);
  for (int i = 6; i < 65; ++i) ASSERT_EQ(m.bytes[i], 'x') << i;
  EXPECT_EQ(m.bytes[65], 0);
  // A null text with an over-long length still records 59 but leaves the text bytes zero.
  BuildTextMessage(&m, nullptr, 60);
  EXPECT_EQ(m.bytes[5], 59);
  EXPECT_EQ(m.bytes[6], 0);
}

// Reads a field in host order; memcpy avoids an unaligned, type-punned read of the byte array.
uint16_t Host16(const ControllerMessage& m, int offset) {
  uint16_t v;
  memcpy(&v, m.bytes + offset, 2);
  return v;
}
uint32_t Host32(const ControllerMessage& m, int offset) {
  uint32_t v;
  memcpy(&v, m.bytes + offset, 4);
  return v;
}

TEST(CoreControllerMessage, ToHostConvertsTheFieldsOfTypes1To6Only) {
  ControllerMessage key;
  BuildKeyboardMessage(&key, 1, 0x0102, 0x40000052, 0x0304, 0x11223344);
  ControllerMessageToHost(&key);
  EXPECT_EQ(Host16(key, 6), 0x0102);
  EXPECT_EQ(Host32(key, 8), 0x40000052u);
  EXPECT_EQ(Host32(key, 12), 0x11223344u);
  EXPECT_EQ(Host16(key, 16), 0x0304);
  EXPECT_EQ(ControllerMessageSize(&key), 18);  // the header stays as sent

  ControllerMessage motion;
  BuildMouseMotionMessage(&motion, 10, 20, 720, 1280);
  ControllerMessageToHost(&motion);
  EXPECT_EQ(Host16(motion, 8), 10);
  EXPECT_EQ(Host16(motion, 10), 20);
  EXPECT_EQ(Host16(motion, 16), 720);
  EXPECT_EQ(Host16(motion, 18), 1280);

  ControllerMessage command;
  BuildCommandMessage(&command, 257, 6);
  ControllerMessageToHost(&command);
  EXPECT_EQ(Host32(command, 4), 257u);
  EXPECT_EQ(Host32(command, 8), 6u);

  ControllerMessage text;
  BuildTextMessage(&text, "abc", 3);
  ControllerMessageToHost(&text);
  EXPECT_EQ(Host16(text, 4), 3);

  // Each of these types must come back byte for byte unchanged, and the call returns the pointer
  // it was given.
  for (int type : {7, 8, 9}) {
    ControllerMessage m;
    if (type == 7) BuildMouseButtonExMessage(&m, 1, 2, 3, 4, 5, 6);
    if (type == 8) BuildTouchMessage(&m, 1, 720, 1280, kTouchX, kTouchY);
    if (type == 9) BuildQuadMessage(&m, 1, 2, 3, 4);
    ControllerMessage before = m;
    EXPECT_EQ(ControllerMessageToHost(&m), &m);
    EXPECT_EQ(memcmp(before.bytes, m.bytes, sizeof m.bytes), 0) << type;
  }
  EXPECT_EQ(ControllerMessageToHost(nullptr), nullptr);
}
}  // namespace
