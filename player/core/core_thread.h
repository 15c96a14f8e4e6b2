// Thread start-up of the core: creation reported as a result, and the mark of the core's own
// threads (on which the host must not stop the core).
#pragma once
#include <functional>
#include <thread>

// Starts `body` on `thread` (which must not be joinable); false when the thread cannot be created.
bool core_start_thread(std::thread& thread, std::function<void()> body);
// True on a thread that core_start_thread created.
bool core_on_core_thread();

// Makes the next `count` thread creations fail, as when the system has no threads left.
void core_thread_fail_next(int count);
