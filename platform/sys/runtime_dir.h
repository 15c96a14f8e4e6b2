// The per-user folder of the machine-wide names: window handles and their processes' endpoints,
// named mutexes. Only places that no other user can create come into question, first found wins:
//   $ZV_RUNTIME_DIR (as given), $XDG_RUNTIME_DIR/zorvane, /run/user/UID/zorvane,
//   $HOME/.cache/zorvane (HOME from the environment, else the password database).
// A parent must be a folder of the user that no one else may write to; the folder itself is made
// with mode 0700 and must be the user's own, not a link. Every process of one user session finds
// the same folder, as its children inherit the environment.
#pragma once
#include <string>

// The folder; empty when none of the places can be made private.
std::string RuntimeDir();
// Why RuntimeDir() is empty, one plain sentence for the log; empty when it is not.
std::string RuntimeDirProblem();
// A name made safe to be one file name inside the runtime folder.
std::string RuntimeFileName(const std::string& prefix, const std::string& name);
