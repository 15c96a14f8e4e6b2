// Digests of UTF-16 texts and the signature of a service request.
#pragma once
#include "foundation/string_pair_list.h"
#include "platform/text/dui_string.h"

// Digest of the text's code page 936 bytes; "" for an empty text.
CDuiString GetStringMd5(const CDuiString& text);
// True when the first name sorts before the second (UTF-16 code units, case-sensitive).
bool CompareParamName(const StringPair& a, const StringPair& b);
// Sorts `params` by name (the caller sends them in that order), joins every value that is neither
// empty nor "0" with `separator` after each, appends `salt` and returns the digest of that text.
CDuiString MakeSign(StringPairList& params, const CDuiString& salt, const CDuiString& separator);
