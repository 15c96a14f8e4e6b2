/*
 * Produces MD5 hex digests of UTF-16 texts and signs request parameters by digesting their sorted,
 * joined values.
 */
#include "foundation/request_sign.h"

#include <algorithm>

#include "foundation/md5_checksum.h"
#include "foundation/text_convert.h"

CDuiString GetStringMd5(const CDuiString& text) {
  if (text.IsEmpty()) return CDuiString();
  return StringToDuiString(GetTextMd5(DuiStringToString(text)));
}

bool CompareParamName(const StringPair& a, const StringPair& b) { return a.first < b.first; }

// stable_sort keeps duplicate names in their given order. With b=2, a=1, c=0, separator "&" and
// salt "k", the digested text is "1&2&k".
CDuiString MakeSign(StringPairList& params, const CDuiString& salt, const CDuiString& separator) {
  std::stable_sort(params.begin(), params.end(), CompareParamName);
  CDuiString text;
  for (const StringPair& p : params) {
    if (p.second.IsEmpty() || p.second == u"0") continue;
    text += p.second;
    text += separator;
  }
  text += salt;
  return GetStringMd5(text);
}
