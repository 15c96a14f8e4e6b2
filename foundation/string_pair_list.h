// The ordered name-value list of request parameters and database rows.
#pragma once
#include <utility>
#include <vector>

#include "platform/text/dui_string.h"

using StringPair = std::pair<CDuiString, CDuiString>;
using StringPairList = std::vector<StringPair>;
