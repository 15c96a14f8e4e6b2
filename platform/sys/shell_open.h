// The desktop's "open" action: hands an address to the user's default program for it.
#pragma once
#include <string>

// Starts the desktop's opener (xdg-open, found on PATH) with the address as its one argument and
// does not wait for it. False when no opener could be started.
bool ShellOpen(const std::string& address);
