// The desktop's file manager, reached over the session bus (org.freedesktop.FileManager1, which
// Nautilus, Dolphin, Nemo, Caja, Thunar and others answer).
#pragma once
#include <string>

// Shows the folder of the file (an absolute path, the file system's bytes) with the file
// selected. False when no session bus is there (session_bus.h; none is started), when no file
// manager answers within kFileManagerWaitMs, or when it refuses. Blocks; any thread.
bool ShowItemInFileManager(const std::string& path);

// A file manager that is not running yet is started by the bus, which takes a moment.
constexpr int kFileManagerWaitMs = 5000;
