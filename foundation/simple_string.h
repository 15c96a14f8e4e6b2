// A small heap-held narrow text with number conversions. The pointer is null while the text is
// empty; numbers are written in decimal, floats with ten digits after the point.
#pragma once
#include <cstdint>
#include <string>

class SimpleString {
 public:
  // Empty: text_ null and length_ 0, so nothing is allocated.
  SimpleString() = default;
  SimpleString(const char* text);
  SimpleString(const std::string& text);
  SimpleString(const SimpleString& other);
  SimpleString(SimpleString&& other) noexcept;
  // Explicit, so a number is never turned into text implicitly; assignment and += accept numbers
  // directly.
  explicit SimpleString(int value);
  explicit SimpleString(unsigned int value);
  explicit SimpleString(long value);
  explicit SimpleString(unsigned long value);
  explicit SimpleString(float value);
  ~SimpleString();

  SimpleString& operator=(const char* text);
  SimpleString& operator=(char ch);
  SimpleString& operator=(int value);
  SimpleString& operator=(unsigned int value);
  SimpleString& operator=(long value);
  SimpleString& operator=(unsigned long value);
  SimpleString& operator=(float value);
  SimpleString& operator=(const SimpleString& other);
  SimpleString& operator=(SimpleString&& other) noexcept;
  SimpleString& operator=(const std::string& text);

  SimpleString& operator+=(const char* text);
  SimpleString& operator+=(char ch);
  SimpleString& operator+=(int value);
  SimpleString& operator+=(unsigned int value);
  SimpleString& operator+=(long value);
  SimpleString& operator+=(unsigned long value);
  SimpleString& operator+=(float value);
  SimpleString& operator+=(const SimpleString& other);
  SimpleString& operator+=(const std::string& text);

  SimpleString operator+(const char* text) const;
  SimpleString operator+(char ch) const;
  SimpleString operator+(unsigned int value) const;
  SimpleString operator+(unsigned long value) const;
  SimpleString operator+(long value) const;
  SimpleString operator+(float value) const;
  SimpleString operator+(const SimpleString& other) const;
  SimpleString operator+(const std::string& text) const;

  // "" when empty, never null.
  const char* c_str() const { return text_ ? text_ : ""; }
  const char* data() const { return text_; }  // null while empty
  // Bytes before the terminator.
  uint32_t length() const { return length_; }

 private:
  // Set replaces the text and Append extends it; both allocate an exact-size buffer before freeing
  // the old one.
  void Set(const char* text, size_t length);
  void Append(const char* text, size_t length);

  // Owned and allocated with new[], ending in '\0' whenever it is not null, and freed by the
  // destructor. The move operations hand it over instead of copying.
  char* text_ = nullptr;
  // Kept 0 while text_ is null; otherwise one less than the buffer size.
  uint32_t length_ = 0;
};
