// The desktop session's message bus (D-Bus): whether one is there, and that none is started.
//
// libdbus and GLib, asked for the session bus where the environment names none, start one of
// their own through X11 (dbus-launch --autolaunch), whose daemon outlives the program. SDL (input
// methods, screen saver), the pages' engine and the secret store all ask. So a program calls
// ForbidSessionBusAutolaunch first thing in main, before any thread starts; its children inherit
// the setting with the environment.
#pragma once

// True when the environment names a session bus to use, or names none and the per-user bus
// socket ($XDG_RUNTIME_DIR/bus) exists, which the D-Bus libraries then use.
bool HaveSessionBus();
// Where the environment names no session bus and no per-user bus socket exists, names an address
// that every D-Bus library refuses at once ("disabled:"). Changes the environment: call it
// before any other thread runs.
void ForbidSessionBusAutolaunch();
