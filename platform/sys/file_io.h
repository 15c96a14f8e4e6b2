// Files by descriptor, for what streams do not offer: appends that several processes share (each
// write lands whole at the end), read-modify-write under a lock with an atomic replace, and files
// private to their user.
#pragma once
#include <cstddef>
#include <string>

namespace fileio {

// Opens a file of the user for appending: created with mode 0600 when missing, never through a
// symbolic link, and an existing file of the user's loses any access of others. -1 on failure.
int OpenForAppend(const std::string& path);
int OpenForReading(const std::string& path);
void Close(int fd);
bool WriteAll(int fd, const void* data, size_t len);
// Reads to the end; false on an error or when the file holds more than `limit` bytes.
bool ReadAll(int fd, std::string& bytes, size_t limit);

// Opens `path` for a rewrite and holds an exclusive lock on the file that is in place (when
// another writer replaced it meanwhile, the new one is locked instead). -1 on failure, with
// *missing set when the file does not exist and `create` is false. Close ends the lock.
int OpenLocked(const std::string& path, bool create, bool* missing);
// Writes `bytes` beside the locked file and renames them over it, keeping its mode.
bool ReplaceLocked(const std::string& path, int lockedFd, const std::string& bytes);

// Creates the file readable and writable by its user only, when it does not exist yet.
void CreatePrivateFile(const std::string& path);

// What a power cut must not undo. SyncFd and SyncFile flush a file's data to the disk; SyncFolder
// flushes a folder's names (files created, renamed or removed in it). False on an error.
bool SyncFd(int fd);
bool SyncFile(const std::string& path);
bool SyncFolder(const std::string& path);
// A second name for a file (a hard link); a symbolic link is linked itself, never followed.
// False on an error, with errno set.
bool LinkFile(const std::string& existing, const std::string& newName);
// Takes an exclusive lock on a folder that lasts while the returned descriptor is open (Close
// ends it, and so does the end of the process). With wait false, -1 when another descriptor
// holds it; -1 too when the folder cannot be opened.
int LockFolder(const std::string& path, bool wait);

}  // namespace fileio
