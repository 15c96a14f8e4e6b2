/*
 * Implements SimpleString, a heap-owned narrow text. Every change to it goes through Set, which
 * replaces the text, or Append, which extends it. Each allocates a new exact-size buffer, copies
 * into it, and only then frees the old one. The number overloads first render a std::string with
 * std::to_string or FloatText and then assign or append it. Text that may point into this object's
 * own buffer is copied into a std::string before the buffer is replaced.
 */
#include "foundation/simple_string.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Every integer is widened to long long or unsigned long long, so one std::to_string call serves
// each signedness.
std::string Decimal(long long value) { return std::to_string(value); }
std::string Decimal(unsigned long long value) { return std::to_string(value); }
std::string FloatText(float value) {
  char buffer[64];
  // snprintf returns the length the full text needs. When that fits in 64 bytes, the stack buffer
  // is used as is.
  int n = std::snprintf(buffer, sizeof buffer, "%.10f", static_cast<double>(value));
  if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  // Large magnitudes need more room.
  std::string out(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  std::snprintf(&out[0], out.size(), "%.10f", static_cast<double>(value));
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

// A null text or a zero length leaves text_ null and length_ 0. The new buffer is filled before
// the old one is freed, so `text` may point into text_.
void SimpleString::Set(const char* text, size_t length) {
  char* fresh = nullptr;
  if (text && length) {
    fresh = new char[length + 1];
    std::memcpy(fresh, text, length);
    fresh[length] = '\0';
  }
  delete[] text_;
  text_ = fresh;
  length_ = fresh ? static_cast<uint32_t>(length) : 0;
}

// Empty input changes nothing. Every call allocates an exact-size buffer and copies the whole
// text, so n appends of one character copy about n²/2 bytes.
void SimpleString::Append(const char* text, size_t length) {
  if (!text || !length) return;
  char* fresh = new char[length_ + length + 1];
  if (length_) std::memcpy(fresh, text_, length_);
  std::memcpy(fresh + length_, text, length);
  fresh[length_ + length] = '\0';
  delete[] text_;
  text_ = fresh;
  length_ += static_cast<uint32_t>(length);
}

SimpleString::SimpleString(const char* text) { Set(text, text ? std::strlen(text) : 0); }
// strlen stops at the first NUL, so any bytes after an embedded NUL in the std::string are not
// kept.
SimpleString::SimpleString(const std::string& text) { Set(text.c_str(), std::strlen(text.c_str())); }
// A null other.text_ gives an empty copy.
SimpleString::SimpleString(const SimpleString& other) { Set(other.text_, other.length_); }
SimpleString::SimpleString(SimpleString&& other) noexcept
    : text_(std::exchange(other.text_, nullptr)), length_(std::exchange(other.length_, 0)) {}
// text_ is already null from the member initializers, so this assignment's Set has nothing to
// free.
SimpleString::SimpleString(int value) { *this = Decimal(static_cast<long long>(value)); }
SimpleString::SimpleString(unsigned int value) { *this = Decimal(static_cast<unsigned long long>(value)); }
SimpleString::SimpleString(long value) { *this = Decimal(static_cast<long long>(value)); }
SimpleString::SimpleString(unsigned long value) { *this = Decimal(static_cast<unsigned long long>(value)); }
SimpleString::SimpleString(float value) { *this = FloatText(value); }
SimpleString::~SimpleString() { delete[] text_; }

SimpleString& SimpleString::operator=(const char* text) {
  // The text may be this object's own.
  std::string copy = text ? text : "";
  Set(copy.data(), copy.size());
  return *this;
}
SimpleString& SimpleString::operator=(char ch) {
  // '\0' gives the empty text, not a one-character one.
  Set(&ch, ch ? 1 : 0);
  return *this;
}
SimpleString& SimpleString::operator=(int value) { return *this = Decimal(static_cast<long long>(value)); }
SimpleString& SimpleString::operator=(unsigned int value) {
  return *this = Decimal(static_cast<unsigned long long>(value));
}
SimpleString& SimpleString::operator=(long value) { return *this = Decimal(static_cast<long long>(value)); }
SimpleString& SimpleString::operator=(unsigned long value) {
  return *this = Decimal(static_cast<unsigned long long>(value));
}
SimpleString& SimpleString::operator=(float value) { return *this = FloatText(value); }
SimpleString& SimpleString::operator=(const SimpleString& other) {
  if (this != &other) Set(other.text_, other.length_);
  return *this;
}
// The source is left empty with a null pointer; a self-move changes nothing.
SimpleString& SimpleString::operator=(SimpleString&& other) noexcept {
  if (this != &other) {
    delete[] text_;
    text_ = std::exchange(other.text_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}
SimpleString& SimpleString::operator=(const std::string& text) {
  Set(text.c_str(), std::strlen(text.c_str()));
  return *this;
}

SimpleString& SimpleString::operator+=(const char* text) {
  std::string copy = text ? text : "";
  Append(copy.data(), copy.size());
  return *this;
}
SimpleString& SimpleString::operator+=(char ch) {
  Append(&ch, ch ? 1 : 0);
  return *this;
}
SimpleString& SimpleString::operator+=(int value) { return *this += Decimal(static_cast<long long>(value)); }
SimpleString& SimpleString::operator+=(unsigned int value) {
  return *this += Decimal(static_cast<unsigned long long>(value));
}
SimpleString& SimpleString::operator+=(long value) { return *this += Decimal(static_cast<long long>(value)); }
SimpleString& SimpleString::operator+=(unsigned long value) {
  return *this += Decimal(static_cast<unsigned long long>(value));
}
SimpleString& SimpleString::operator+=(float value) { return *this += FloatText(value); }
SimpleString& SimpleString::operator+=(const SimpleString& other) {
  // The copy is built from c_str() so that a null text_ reads as "". Example: s += s turns "ab"
  // into "abab".
  std::string copy(other.c_str(), other.length_);
  Append(copy.data(), copy.size());
  return *this;
}
SimpleString& SimpleString::operator+=(const std::string& text) {
  Append(text.c_str(), std::strlen(text.c_str()));
  return *this;
}

// Each operator+ copies *this and appends to the copy, so neither operand changes.
SimpleString SimpleString::operator+(const char* text) const { return SimpleString(*this) += text; }
SimpleString SimpleString::operator+(char ch) const { return SimpleString(*this) += ch; }
SimpleString SimpleString::operator+(unsigned int value) const { return SimpleString(*this) += value; }
SimpleString SimpleString::operator+(unsigned long value) const { return SimpleString(*this) += value; }
SimpleString SimpleString::operator+(long value) const { return SimpleString(*this) += value; }
SimpleString SimpleString::operator+(float value) const { return SimpleString(*this) += value; }
SimpleString SimpleString::operator+(const SimpleString& other) const { return SimpleString(*this) += other; }
SimpleString SimpleString::operator+(const std::string& text) const { return SimpleString(*this) += text; }
