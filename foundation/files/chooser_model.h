// What the file and folder choosers show and accept, apart from their window: the filter list,
// a folder's entries, the names in the name box and where a typed name leads. Paths are UTF-8.
#pragma once
#include <string>
#include <vector>

#include "platform/text/dui_string.h"

namespace chooser {

struct Filter {
  CDuiString description;
  std::vector<std::string> patterns;  // "*.mp3", "*.*"
};

// The description and pattern pairs of a list of texts each ending in a zero, the list in a
// second zero ("Audio\0*.mp3;*.wav\0All\0*.*\0\0"); patterns split at ";". A description
// without its pattern text is left out.
std::vector<Filter> ParseFilters(const char16_t* list);

struct Entry {
  std::string name;  // the file system's bytes, as listed
  bool folder = false;
};

// Folders first, then the files that match a pattern of the filter (every file without one);
// names starting with "." are left out; each part sorted by name. False when the folder
// cannot be read.
bool ListFolder(const std::string& folder, const Filter* filter, bool foldersOnly, std::vector<Entry>* entries);

// A name or path as the chooser shows it: UTF-8, with U+FFFD for each byte that is not part of
// a character (a name written in another code page).
CDuiString ShownName(const std::string& bytes);
// True when the bytes are UTF-8 text: a path that a text (a page's file field) can carry.
bool IsText(const std::string& bytes);
// The path of a listed entry of the folder: its own bytes below the folder's.
std::string EntryPath(const std::string& folder, const Entry& entry);

// The names of the name box: each quoted name ("a.mp3" "b.wav"), or the whole text when it
// holds no quote.
std::vector<std::string> SplitNames(const std::string& text);
// The text for the name box: one name as it is, several each quoted, a space between.
std::string JoinNames(const std::vector<std::string>& names);

// A typed name seen from the folder: absolute as it stands, "~" the home folder, anything else
// below the folder; "." and ".." steps resolved.
std::string Resolve(const std::string& folder, const std::string& typed);

}  // namespace chooser
