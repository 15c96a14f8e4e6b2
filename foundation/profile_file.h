// The INI engine behind CIniFile, with the Windows profile semantics its users rely on: section
// and key names compare without regard to ASCII case, the first matching section and key win, a
// write creates the file and the section, a missing value deletes a key and a missing key
// deletes a section. Files are code page 936 unless they start with a UTF-8 or UTF-16 byte-order
// mark; a rewrite keeps the file's encoding and the bytes of every line it does not change.
// Writers lock the file around their read-modify-write and replace it atomically, so writers in
// several processes lose nothing.
#pragma once
#include <string>
#include <vector>

// Copies the value (or `def` when the key or file is missing) into `out`, cut to room - 1
// characters, and returns the number of characters copied.
int ProfileGetString(const std::u16string& path, const std::u16string& section,
                     const std::u16string& key, const std::u16string& def, int room,
                     std::u16string& out);
// The value's leading decimal number (with an optional sign); `def` when the key is missing, 0
// when the value does not start with a number.
int ProfileGetInt(const std::u16string& path, const std::u16string& section,
                  const std::u16string& key, int def);
// value null: delete the key; key null: delete the section. False when the file cannot be
// written or a name or value cannot be stored as one line.
bool ProfileWriteString(const std::u16string& path, const std::u16string& section,
                        const std::u16string* key, const std::u16string* value);
// The section names in file order, as the profile listing returns them into a buffer of `room`
// characters (names that do not fit are cut off); returns the characters the listing filled.
int ProfileGetSectionNames(const std::u16string& path, int room, std::vector<std::u16string>& out);
// ProfileGetString on INI bytes already in memory, read as a file holding them would be.
int ProfileGetStringFromBytes(const std::string& bytes, const std::u16string& section,
                              const std::u16string& key, const std::u16string& def, int room,
                              std::u16string& out);
