// zorvane_update: checks the update server, downloads, verifies and installs patches, and starts
// the main program again.
#include <string>
#include <vector>

#include "updater/plain_board.h"
#include "updater/updater_launch.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return RunUpdater(args, [](UpdateEngine& engine, UpdaterGlobals&) {
    return std::unique_ptr<UpdaterWindow>(new PlainBoard(engine));
  });
}
