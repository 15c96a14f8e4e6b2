// The browser steps of the program's start-up and shutdown: the engine with the program's
// application object, its profile "cachedata" beside the program, its log "cef.log" in the
// current folder and the system's language.
#pragma once

// False when the engine cannot start; the reason is logged and shown to the user.
bool StartBrowserEngine();
void StopBrowserEngine();
