// Free space of the file system that holds a path (GetDiskFreeSpaceEx's "available to the caller").
#pragma once
#include <cstdint>
#include <string>

// The bytes an unprivileged user of `path`'s file system may still write; false when the file
// system cannot be asked.
bool DiskFreeBytesForUser(const std::string& path, uint64_t* bytes);
