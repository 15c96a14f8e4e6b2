// File attributes in the Windows sense, as far as they have a meaning here.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Directory when it is one, read-only when its owner may not write it, hidden when its name
// starts with a dot; INVALID_FILE_ATTRIBUTES when it does not exist.
uint32_t GetFileAttributes(const std::string& path);
bool CreateDirectory(const std::string& path);
// Creates a folder that only its user may enter (mode 0700).
bool CreatePrivateDirectory(const std::string& path);
