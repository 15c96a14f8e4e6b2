// SimpleString: empty texts hold no pointer, numbers print in decimal, floats with ten digits.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/simple_string.h"

namespace {

void ExpectText(const SimpleString& s, const std::string& text) {
  // Checks the text, the length and, for empty text, that no buffer is held.
  EXPECT_EQ(std::string(s.c_str()), text);
  EXPECT_EQ(s.length(), text.size());
  if (text.empty()) {
    EXPECT_EQ(s.data(), nullptr);
  }
}

TEST(SimpleString, Construction) {
  ExpectText(SimpleString(), "");
  // A null pointer gives the same empty string as "".
  ExpectText(SimpleString(static_cast<const char*>(nullptr)), "");
  ExpectText(SimpleString(""), "");
  ExpectText(SimpleString("abc"), "abc");
  ExpectText(SimpleString(std::string("xy")), "xy");
  ExpectText(SimpleString(-42), "-42");
  ExpectText(SimpleString(4294967295u), "4294967295");
  ExpectText(SimpleString(LONG_MIN), std::to_string(LONG_MIN));
  ExpectText(SimpleString(ULONG_MAX), std::to_string(ULONG_MAX));
  // Floats print in fixed notation with exactly ten decimals.
  ExpectText(SimpleString(1.5f), "1.5000000000");
  SimpleString source("copy");
  SimpleString copy(source);
  ExpectText(copy, "copy");
  // The copy owns a separate buffer.
  EXPECT_NE(copy.data(), source.data());
}

TEST(SimpleString, AssignAndAppend) {
  SimpleString s;
  s = 'c';
  ExpectText(s, "c");
  s = -7;
  ExpectText(s, "-7");
  s = 7u;
  ExpectText(s, "7");
  s = -8L;
  ExpectText(s, "-8");
  s = 8UL;
  ExpectText(s, "8");
  s = 0.25f;
  ExpectText(s, "0.2500000000");
  s = "";
  ExpectText(s, "");
  s += "a";
  s += 'b';
  // Numbers append as decimal text, so -1, 2u, -3L and 4UL give "-12-34".
  s += -1;
  s += 2u;
  s += -3L;
  s += 4UL;
  s += std::string("z");
  s += SimpleString("!");
  ExpectText(s, "ab-12-34z!");
  s += s;  // appending itself doubles it
  ExpectText(s, "ab-12-34z!ab-12-34z!");
  s = s.c_str();  // assigning its own text keeps it
  ExpectText(s, "ab-12-34z!ab-12-34z!");
  s += "";
  // Assigning an empty std::string releases the buffer, as ExpectText checks through data().
  s = std::string();
  ExpectText(s, "");
}

TEST(SimpleString, Concatenation) {
  SimpleString a("n=");
  ExpectText(a + "x", "n=x");
  ExpectText(a + 'y', "n=y");
  ExpectText(a + 5u, "n=5");
  ExpectText(a + 6UL, "n=6");
  ExpectText(a + -9L, "n=-9");
  ExpectText(a + 2.0f, "n=2.0000000000");
  ExpectText(a + SimpleString("s"), "n=s");
  ExpectText(a + std::string("t"), "n=t");
  // operator+ returns a new string and leaves a unchanged.
  ExpectText(a, "n=");
  // Empty plus empty still holds no buffer.
  ExpectText(SimpleString() + "", "");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
