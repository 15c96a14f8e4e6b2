#include "platform/sys/session_bus.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  // Before any thread: nothing of the program (nor the pages' engine or the players it starts)
  // may start a message bus that would outlive it.
  ForbidSessionBusAutolaunch();
  return ZorvaneMain(argc, argv);
}
