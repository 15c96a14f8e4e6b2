// Splitting a text at any of a set of separator characters.
#pragma once
#include <string>
#include <vector>

// Appends the pieces of `text` between separators to `list`; two separators in a row give an
// empty piece, and the rest after the last separator is always appended, also when empty.
void SplitAtAny(const std::string& text, const char* separators, std::vector<std::string>& list);
